'use strict';
// The definitions of one parsed file: one query over its syntax tree finds the nodes that the
// language's rules (see the lang-*.js files) are written for, and the rules say what each is.
// The query runs inside the parser's own code, which is faster than walking every node from
// JavaScript.
const { Query } = require('web-tree-sitter');
const { firstCodeRow, lastRow, nameOf } = require('./nodes');

const FUNCTION_KINDS = new Set(['function', 'method']);


// Per language, the query that captures every node a rule is written for; made once, of the
// node types that its grammar knows (a rule may name a type of another version of a grammar).
// A type is looked up in the grammar's table of names: a query made to try it would cost a
// fifth of a second for a large grammar, in each worker, before its first file.
const queries = new Map();
function queryFor(language, grammar) {
  let query = queries.get(language);
  if (query === undefined) {
    const known = Object.keys(language.nodes).filter((type) => grammar.idForNodeType(type, true));
    query = new Query(grammar, `[${known.map((type) => `(${type})`).join(' ')}] @definition`);
    queries.set(language, query);
  }
  return query;
}

/**
 * The definitions that `language` ({ nodes, classLike }) finds in `tree`: [{ kind, name,
 * owner, start, end }], lines from 1, in the order they start. A rule is a kind (the name from
 * the node's "name" field) or a function of (node, context) that returns { kind, name, owner?,
 * keepKind?, overload? } or null; context holds the definition around the node (`parent`), the
 * class-like one (`owner`, its name) and whether the node lies in a function's body
 * (`inFunction`). A "function" directly inside a class-like definition is a method of it, unless
 * its rule says keepKind.
 */
function definitionsIn(tree, language) {
  const { nodes, classLike } = language;
  const captures = queryFor(language, tree.language).captures(tree.rootNode);
  // Outer before inner where two begin at once.
  captures.sort((a, b) => a.node.startIndex - b.node.startIndex || b.node.endIndex - a.node.endIndex);
  const found = [];
  const open = []; // [{ definition, end }]: the definitions around the node at hand
  for (const { node } of captures) {
    while (open.length > 0 && open[open.length - 1].end <= node.startIndex) open.pop();
    const parent = open.length > 0 ? open[open.length - 1].definition : null;
    const context = {
      parent,
      owner: parent !== null && classLike.has(parent.kind) ? parent.name : '',
      inFunction: open.some((o) => FUNCTION_KINDS.has(o.definition.kind)),
    };
    const rule = nodes[node.type];
    const made = typeof rule === 'string' ? { kind: rule, name: nameOf(node) } : rule(node, context);
    if (made === null || made.name === '') continue;
    const method = made.kind === 'function' && !made.keepKind && context.owner !== '';
    const definition = {
      kind: method ? 'method' : made.kind,
      name: made.name,
      owner: made.owner ?? context.owner,
      start: firstCodeRow(node) + 1,
      end: lastRow(node) + 1,
    };
    if (made.overload) definition.overload = true;
    found.push(definition);
    open.push({ definition, end: node.endIndex });
  }
  return found;
}

module.exports = { definitionsIn };
