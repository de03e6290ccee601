'use strict';
// The kinds of definition a chunk can be, besides "window" (code outside definitions): what the
// chunker makes, the index stores by number and a search's `type` may ask for.
const KINDS = ['function', 'class', 'method', 'interface', 'struct', 'enum', 'type', 'module', 'macro', 'constant'];

module.exports = { KINDS };
