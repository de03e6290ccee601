'use strict';
// C++: functions (a qualified name's scope is its owner), classes, structs, unions, enums,
// namespaces, typedefs and aliases, the methods a class declares without a body, prototypes in
// headers, and function-like macros. C files keep the line patterns of chunker.js (see the
// design notes on the parsers).

// The function_declarator inside a declarator ("*f(int)", "&g()", "(*h)(void)"), or null.
function functionDeclarator(node) {
  for (let at = node; at !== null; at = at.childForFieldName('declarator')) {
    if (at.type === 'function_declarator') return at;
  }
  return null;
}

// The name and owner that a function's declarator gives: logout of Service for
// "Service::logout", operator== for "operator==", ~Service for "~Service".
function declaredName(declarator) {
  const inner = declarator.childForFieldName('declarator');
  if (inner === null) return null;
  if (inner.type === 'qualified_identifier') {
    const parts = inner.text.replace(/<[^<>]*>/g, '').split('::').map((part) => part.trim());
    return { name: parts[parts.length - 1], owner: parts.length > 1 ? parts[parts.length - 2] : undefined };
  }
  return { name: inner.text };
}

// A definition or declaration whose declarator is a function's; `kind` is what it makes.
const functionOf = (kind) => (node, context) => {
  const declarator = functionDeclarator(node.childForFieldName('declarator'));
  if (declarator === null || context.inFunction) return null;
  const named = declaredName(declarator);
  if (named === null) return null;
  // A qualified name defines a member of its scope outside the class.
  return named.owner === undefined ? { kind, name: named.name } : { kind: 'method', name: named.name, owner: named.owner, keepKind: true };
};

// A class, struct, union or enum with a body; "struct stat;" and "struct stat *p" name one.
const typeWithBody = (kind) => (node) => (node.childForFieldName('body') === null ? null : { kind, name: node.childForFieldName('name')?.text ?? '' });

// A declaration stands for a function only in a header or a class body: in a source file it is
// a forward declaration of a definition that follows.
const prototype = (node, context) => (context.header || context.owner !== '' ? functionOf('function')(node, context) : null);

// "typedef struct {...} point_t;" and "typedef int (*compare_fn)(const void *, const void *);".
function typedefName(node) {
  const declarator = node.childForFieldName('declarator');
  const name = declarator === null ? null : declarator.type === 'type_identifier' ? declarator : declarator.descendantsOfType('type_identifier')[0];
  return { kind: 'type', name: name?.text ?? '' };
}

module.exports = {
  cpp: {
    grammar: 'cpp',
    extensions: ['cc', 'cpp', 'cxx', 'c++', 'hpp', 'hh', 'hxx', 'h++', 'ipp', 'tpp'],
    headers: new Set(['h', 'hpp', 'hh', 'hxx', 'h++', 'ipp', 'tpp']),
    classLike: new Set(['class', 'struct']),
    nodes: {
      function_definition: functionOf('function'),
      declaration: prototype,
      field_declaration: prototype,
      class_specifier: typeWithBody('class'),
      struct_specifier: typeWithBody('struct'),
      union_specifier: typeWithBody('struct'),
      enum_specifier: typeWithBody('enum'),
      namespace_definition: (node) => ({ kind: 'module', name: node.childForFieldName('name')?.text ?? '', keepKind: true }),
      type_definition: typedefName,
      alias_declaration: 'type',
      preproc_function_def: 'macro',
    },
  },
};
