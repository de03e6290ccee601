'use strict';
// Small readers of syntax nodes that the languages' definition rules share.

// Where a grammar puts a definition's name when it has no "name" field.
const NAME_NODES = new Set(['type_identifier', 'simple_identifier', 'identifier', 'constant', 'name', 'word', 'property_identifier', 'field_identifier']);
// What may stand before a definition's first word on lines of its own.
const ANNOTATIONS = new Set(['annotation', 'marker_annotation', 'decorator', 'attribute_item', 'attribute', 'attribute_list']);

/** The name of the definition `node`: its "name" field, else its first child that names. */
function nameOf(node) {
  const field = node.childForFieldName('name');
  if (field !== null) return field.text;
  for (let i = 0; i < node.namedChildCount; i++) {
    const child = node.namedChild(i);
    if (NAME_NODES.has(child.type)) return child.text;
  }
  return '';
}

/**
 * The type that a type expression names, without its arguments, path or references: Vec of
 * "Vec<T>", Wrapper of "&'a mut crate::x::Wrapper<'a>", List of "*List[T]".
 */
function baseTypeName(node) {
  if (node === null) return '';
  switch (node.type) {
    case 'type_identifier':
    case 'identifier':
    case 'primitive_type':
      return node.text;
    case 'generic_type':
    case 'reference_type':
    case 'pointer_type':
    case 'parenthesized_type':
    case 'qualified_type':
    case 'scoped_type_identifier':
    case 'scoped_identifier': {
      const inner = node.childForFieldName('name') ?? node.childForFieldName('type');
      if (inner !== null) return baseTypeName(inner);
      // The last part that names, skipping lifetimes and qualifiers.
      for (let i = node.namedChildCount - 1; i >= 0; i--) {
        const name = baseTypeName(node.namedChild(i));
        if (name !== '') return name;
      }
      return '';
    }
    default:
      return '';
  }
}

/**
 * The first line (from 0) of `node` that is not an annotation, decorator or attribute of its
 * own: the line a reader takes for the definition's first (its signature).
 */
function firstCodeRow(node) {
  for (let i = 0; i < node.childCount; i++) {
    const child = node.child(i);
    if (ANNOTATIONS.has(child.type)) continue;
    if (child.type === 'modifiers' && child.namedChildCount > 0) return firstCodeRow(child);
    return child.startPosition.row;
  }
  return node.startPosition.row;
}

/**
 * The last line (from 0) of `node`: a node that ends with its line's newline (a macro's
 * definition) ends on that line, not the next.
 */
function lastRow(node) {
  const { row, column } = node.endPosition;
  return column === 0 && row > node.startPosition.row ? row - 1 : row;
}

module.exports = { nameOf, baseTypeName, firstCodeRow, lastRow };
