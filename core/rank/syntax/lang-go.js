'use strict';
// Go: functions, methods with their receiver's type, type declarations by what they declare,
// and the methods an interface lists.
const { baseTypeName, nameOf } = require('./nodes');

const TYPE_KINDS = { struct_type: 'struct', interface_type: 'interface' };

// "func (l *List[T]) Push(v T)" is a method of List.
function method(node) {
  const receiver = node.childForFieldName('receiver');
  const parameter = receiver === null ? null : receiver.namedChild(0);
  const type = parameter === null ? null : parameter.childForFieldName('type');
  return { kind: 'method', name: nameOf(node), owner: baseTypeName(type), keepKind: true };
}

function typeSpec(node) {
  const type = node.childForFieldName('type');
  return { kind: (type !== null && TYPE_KINDS[type.type]) || 'type', name: nameOf(node) };
}

module.exports = {
  go: {
    grammar: 'go',
    extensions: ['go'],
    classLike: new Set(['interface']),
    nodes: {
      function_declaration: 'function',
      method_declaration: method,
      type_spec: typeSpec,
      type_alias: 'type',
      // A method an interface asks for (the grammar's older and newer names).
      method_spec: 'function',
      method_elem: 'function',
    },
  },
};
