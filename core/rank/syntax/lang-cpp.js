'use strict';
// C++: functions (a qualified name's scope is its owner), classes, structs, unions, enums,
// namespaces, typedefs and aliases, pure virtual methods, and function-like macros. C files keep the line patterns of chunker.js (see the
// design notes on the parsers).

// The function_declarator inside a declarator ("*f(int)", "&g()", "(*h)(void)"), or null.
function functionDeclarator(node) {
  for (let at = node; at !== null; at = innerDeclarator(at)) {
    if (at.type === 'function_declarator') return at;
  }
  return null;
}

// The declarator that `node` wraps: its "declarator" field, or (a reference's "&", which has
// no field) its first child that declares.
function innerDeclarator(node) {
  const field = node.childForFieldName('declarator');
  if (field !== null) return field;
  for (let i = 0; i < node.namedChildCount; i++) {
    const child = node.namedChild(i);
    if (child.type.endsWith('declarator')) return child;
  }
  return null;
}

// The name and owner that a function's declarator gives: "Service::logout" of Service (written
// whole, as a reader searches for a member defined outside its class), operator== for
// "operator==", ~Service for "~Service".
const NAMES = new Set(['identifier', 'field_identifier', 'destructor_name', 'operator_name', 'qualified_identifier', 'template_function']);
function declaredName(declarator) {
  const inner = declarator.childForFieldName('declarator');
  if (inner === null) return null;
  if (inner.type === 'qualified_identifier') {
    const parts = inner.text.replace(/<[^<>]*>/g, '').split('::').map((part) => part.trim());
    return { name: parts.join('::'), owner: parts.length > 1 ? parts[parts.length - 2] : undefined };
  }
  // A misread declaration ("LEVELDB_EXPORT Status DestroyDB(") is named by its last word.
  return { name: NAMES.has(inner.type) ? inner.text : (/[~\w]+$/.exec(inner.text.trim())?.[0] ?? '') };
}

// A definition whose declarator is a function's; `kind` is what it makes.
const functionOf = (kind) => (node) => {
  const declarator = functionDeclarator(node.childForFieldName('declarator'));
  if (declarator === null) return null;
  const named = declaredName(declarator);
  if (named === null) return null;
  // A qualified name defines a member of its scope outside the class.
  return named.owner === undefined ? { kind, name: named.name } : { kind: 'method', name: named.name, owner: named.owner, keepKind: true };
};

// "class LEVELDB_EXPORT Snapshot { ... };": an export macro before the name makes the grammar
// read a class as a function named Snapshot whose type is "class LEVELDB_EXPORT".
const MACRO_CLASS_KINDS = { class_specifier: 'class', struct_specifier: 'struct', union_specifier: 'struct' };
function definition(node) {
  const type = node.childForFieldName('type');
  const declarator = node.childForFieldName('declarator');
  const kind = type === null ? undefined : MACRO_CLASS_KINDS[type.type];
  if (kind !== undefined && type.childForFieldName('body') === null && declarator?.type === 'identifier') return { kind, name: declarator.text };
  return functionOf('function')(node);
}

// A class, struct, union or enum with a body; "struct stat;" and "struct stat *p" name one.
const typeWithBody = (kind) => (node) => (node.childForFieldName('body') === null ? null : { kind, name: node.childForFieldName('name')?.text ?? '' });

// A method declared without a body is a chunk when it is pure virtual (an interface's method,
// which has no definition elsewhere); others are declared here and defined in a source file,
// whose definition is the chunk; a header's prototypes likewise. In a function's body, a
// declaration is a local's.
const PURE_VIRTUAL = /=\s*0\s*;?\s*$/;
const prototype = (node, context) => (!context.inFunction && context.owner !== '' && PURE_VIRTUAL.test(node.text) ? functionOf('function')(node) : null);

// "typedef struct {...} point_t;" and "typedef int (*compare_fn)(const void *, const void *);".
function typedefName(node) {
  const declarator = node.childForFieldName('declarator');
  const name = declarator === null ? null : declarator.type === 'type_identifier' ? declarator : declarator.descendantsOfType('type_identifier')[0];
  return { kind: 'type', name: name?.text ?? '' };
}

// Macros that the grammar cannot know, blanked before the parse (the text keeps its length and
// lines): an export macro between "class" and the name ("class LEVELDB_EXPORT Snapshot {"),
// one before a declaration ("LEVELDB_EXPORT Status DestroyDB(...)"), and annotations after a
// function's parameters ("void Compact() LOCKS_EXCLUDED(mutex_) {").
const EXPORT_MACRO = /\b((?:class|struct|union)\s+)([A-Z][A-Z0-9_]*[A-Z0-9])(?=\s+[A-Za-z_]\w*\s*(?:final\b|[:{]))/g;
const LEADING_EXPORT = /^([ \t]*)([A-Z][A-Z0-9_]*_(?:EXPORT|API|EXTERN|DLL))(?=[ \t]+[A-Za-z_])/gm;
const TRAILING_MACROS = /(\)\s*(?:const\s*)?(?:override\s*)?)((?:[A-Z][A-Z0-9_]*[A-Z0-9]\([^()\n]*\)\s*)+)(?=[{;=])/g;
const blank = (text) => ' '.repeat(text.length);
const withoutMacros = (text) =>
  text
    .replace(EXPORT_MACRO, (_, before, macro) => before + blank(macro))
    .replace(LEADING_EXPORT, (_, before, macro) => before + blank(macro))
    .replace(TRAILING_MACROS, (_, before, macros) => before + blank(macros));

module.exports = {
  cpp: {
    grammar: 'cpp',
    extensions: ['cc', 'cpp', 'cxx', 'c++', 'hpp', 'hh', 'hxx', 'h++', 'ipp', 'tpp'],
    classLike: new Set(['class', 'struct']),
    prepare: withoutMacros,
    nodes: {
      function_definition: definition,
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
