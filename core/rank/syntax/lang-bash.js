'use strict';
// Bash: functions, written "name() {" or "function name {", at every depth. Its grammar comes
// from the grammar's own package: the build in the grammars package calls a C function
// (isalpha) that the runtime does not export, and fails on most scripts.
module.exports = {
  bash: { wasm: 'tree-sitter-bash/tree-sitter-bash.wasm', extensions: ['sh', 'bash'], classLike: new Set(), nodes: { function_definition: 'function' } },
};
