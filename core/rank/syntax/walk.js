'use strict';
// The definitions of one parsed file: a depth-first walk over its syntax tree that asks the
// language's rules (see the lang-*.js files) about each node a rule is written for.
const { firstCodeRow, nameOf } = require('./nodes');

const FUNCTION_KINDS = new Set(['function', 'method']);

// The last line (from 0) of `node`: a node that ends with its line's newline (a macro's
// definition) ends on that line, not the next.
function lastRow(node) {
  const { row, column } = node.endPosition;
  return column === 0 && row > node.startPosition.row ? row - 1 : row;
}

/**
 * The definitions that `language` ({ nodes, classLike }) finds in `tree`: [{ kind, name,
 * owner, start, end }], lines from 1, in the order they start. A rule is a kind (the name from
 * the node's "name" field) or a function of (node, context) that returns { kind, name, owner?,
 * keepKind? } or null; context holds the definition around the node (`parent`), the class-like
 * one (`owner`, its name), whether the node lies in a function's body (`inFunction`) and what
 * `file` tells of the file (`header`: a header file's declarations are definitions).
 * A "function" directly inside a class-like definition is a method of it, unless its rule says
 * keepKind.
 */
function definitionsIn(tree, language, file = {}) {
  const { nodes, classLike } = language;
  const cursor = tree.walk();
  const found = [];
  const open = []; // [{ definition, depth }]: the definitions around the walk's place
  let depth = 0;
  try {
    // Depth first, in document order, over the cursor: a node object is made only for the
    // nodes a rule is written for.
    walk: for (;;) {
      const rule = cursor.nodeIsNamed ? nodes[cursor.nodeType] : undefined;
      if (rule !== undefined) {
        const node = cursor.currentNode;
        const parent = open.length > 0 ? open[open.length - 1].definition : null;
        const context = {
          ...file,
          parent,
          owner: parent !== null && classLike.has(parent.kind) ? parent.name : '',
          inFunction: open.some((o) => FUNCTION_KINDS.has(o.definition.kind)),
        };
        const made = typeof rule === 'string' ? { kind: rule, name: nameOf(node) } : rule(node, context);
        if (made !== null && made.name !== '') {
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
          open.push({ definition, depth });
        }
      }
      if (cursor.gotoFirstChild()) {
        depth++;
        continue;
      }
      for (;;) {
        while (open.length > 0 && open[open.length - 1].depth >= depth) open.pop();
        if (cursor.gotoNextSibling()) break;
        if (!cursor.gotoParent()) break walk;
        depth--;
      }
    }
  } finally {
    cursor.delete();
  }
  return found;
}

module.exports = { definitionsIn };
