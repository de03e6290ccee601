'use strict';
// Rust: items, trait and impl members, bodiless trait methods, macro_rules! and constants.
const { baseTypeName, nameOf } = require('./nodes');

// An impl block is a class-like definition named by its type, so that its functions are
// methods of that type ("impl<T> From<T> for Wrapper<'_>" is Wrapper's).
function implBlock(node) {
  return { kind: 'class', name: baseTypeName(node.childForFieldName('type')) };
}

// A module with a body of its own ("mod tests { ... }"); "mod tests;" only names a file.
function moduleItem(node) {
  return node.childForFieldName('body') === null ? null : { kind: 'module', name: nameOf(node) };
}

module.exports = {
  rust: {
    grammar: 'rust',
    extensions: ['rs'],
    classLike: new Set(['class', 'interface']),
    nodes: {
      function_item: 'function',
      function_signature_item: 'function',
      struct_item: 'struct',
      union_item: 'struct',
      enum_item: 'enum',
      trait_item: 'interface',
      impl_item: implBlock,
      mod_item: moduleItem,
      type_item: 'type',
      associated_type: 'type',
      const_item: 'constant',
      static_item: 'constant',
      macro_definition: 'macro',
    },
  },
};
