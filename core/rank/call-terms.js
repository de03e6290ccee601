'use strict';
// What graph expansion's two sides agree on: the term under which a called name is looked up,
// and how many definitions a share returns for one source. The main thread counts a name's
// holders over every share with them, the shares find the definitions.
const { splitWord } = require('./tokenize');

const PER_SOURCE = 2; // callers of one chunk returned, and definitions of one called name

/** The term under which an index files a name written whole (stemmed, lower-cased), or undefined. */
const wholeTerm = (name) => splitWord(name)[0];

module.exports = { PER_SOURCE, wholeTerm };
