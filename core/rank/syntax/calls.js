'use strict';
// The names a piece of code calls, as its language's parser sees them: calls only, never a
// name in a comment, a string or a definition of its own ("constructor(" in a class body).
// A call on the code's own object ("self.parse()", "this.parse()", Java's bare "parse()") is
// marked as one, so that it can be resolved to its own type's definition.
const { Query } = require('web-tree-sitter');

// Per language: a query whose @call captures a called name and whose @self captures one
// called on the object itself.
const QUERIES = {
  javascript: `
    (call_expression function: (identifier) @call)
    (call_expression function: (member_expression object: (this) property: (property_identifier) @self))
    (call_expression function: (member_expression object: (_) property: (property_identifier) @call))
    (new_expression constructor: (identifier) @call)`,
  python: `
    (call function: (identifier) @call)
    (call function: (attribute object: (identifier) @receiver attribute: (identifier) @self) (#match? @receiver "^(self|cls)$"))
    (call function: (attribute object: (_) @receiver attribute: (identifier) @call) (#not-match? @receiver "^(self|cls)$"))`,
  go: `
    (call_expression function: (identifier) @call)
    (call_expression function: (selector_expression field: (field_identifier) @call))`,
  rust: `
    (call_expression function: (identifier) @call)
    (call_expression function: (scoped_identifier name: (identifier) @call))
    (call_expression function: (field_expression value: (self) field: (field_identifier) @self))
    (call_expression function: (field_expression value: (_) field: (field_identifier) @call))
    (macro_invocation macro: (identifier) @call)`,
  java: `
    (method_invocation !object name: (identifier) @self)
    (method_invocation object: (this) name: (identifier) @self)
    (method_invocation object: (_) name: (identifier) @call)
    (object_creation_expression type: (type_identifier) @call)`,
  cpp: `
    (call_expression function: (identifier) @call)
    (call_expression function: (qualified_identifier name: (identifier) @call))
    (call_expression function: (field_expression argument: (this) field: (field_identifier) @self))
    (call_expression function: (field_expression field: (field_identifier) @call))`,
};
QUERIES.typescript = QUERIES.javascript;
QUERIES.tsx = QUERIES.javascript;

const compiled = new Map(); // language -> query, or null where the grammar takes none of it

function queryFor(language, grammar) {
  if (!compiled.has(language)) {
    let query = null;
    try {
      if (QUERIES[language] !== undefined) query = new Query(grammar, QUERIES[language]);
    } catch {
      // A grammar of another version may name its nodes otherwise: the caller falls back.
    }
    compiled.set(language, query);
  }
  return compiled.get(language);
}

/**
 * The calls in `tree` (a parse of `language`): [{ name, self }] in the order they are written,
 * each name once (a call on the object itself wins); or null when the language has no query.
 */
function callsInTree(tree, language) {
  const query = queryFor(language, tree.language);
  if (query === null) return null;
  const captures = query.captures(tree.rootNode).filter(({ name }) => name === 'call' || name === 'self');
  captures.sort((a, b) => a.node.startIndex - b.node.startIndex);
  const calls = new Map();
  for (const { name, node } of captures) {
    const self = name === 'self';
    const seen = calls.get(node.text);
    if (seen === undefined) calls.set(node.text, { name: node.text, self });
    else if (self) seen.self = true;
  }
  return [...calls.values()];
}

module.exports = { callsInTree };
