'use strict';
// JavaScript and TypeScript: functions and their overloads, classes and their methods and arrow
// properties, interfaces, enums, type aliases, namespaces, and the bindings that hold a
// function: "const f = (x) => ...", "const g = function () {}", "const map = dual(2, (self, f)
// => ...)" (a call given a function, which returns one), "export declare const f: (x: A) =>
// B", and CommonJS's "exports.f = function () {}".
const { nameOf } = require('./nodes');

const FUNCTION_VALUES = new Set(['arrow_function', 'function_expression', 'function', 'generator_function']);
const FUNCTION_TYPES = new Set(['function_type', 'constructor_type']);

// Whether `value` is a function, or a call that is given one.
function holdsFunction(value) {
  if (value === null) return false;
  if (FUNCTION_VALUES.has(value.type)) return true;
  if (value.type !== 'call_expression') return false;
  const args = value.childForFieldName('arguments');
  if (args === null) return false;
  for (let i = 0; i < args.namedChildCount; i++) if (FUNCTION_VALUES.has(args.namedChild(i).type)) return true;
  return false;
}

// Whether a type annotation is a function's, or an object type with call signatures (an
// overloaded function's declared type).
function functionType(annotation) {
  const type = annotation?.namedChild(0) ?? null;
  if (type === null) return false;
  if (FUNCTION_TYPES.has(type.type)) return true;
  return type.type === 'object_type' && type.namedChildCount > 0 && type.namedChildren.every((member) => member.type === 'call_signature');
}

// The statement a declarator belongs to is exported ("export const", "export declare const").
function exported(declarator) {
  for (let at = declarator.parent; at !== null; at = at.parent) {
    if (at.type === 'export_statement') return true;
    if (at.type !== 'lexical_declaration' && at.type !== 'variable_declaration' && at.type !== 'ambient_declaration') return false;
  }
  return false;
}

// A binding at module or namespace level: a function when it holds or is typed as one, a
// constant when it is exported; locals of a function body are neither.
function binding(node, context) {
  if (context.inFunction || context.owner !== '') return null;
  const name = node.childForFieldName('name');
  if (name === null || name.type !== 'identifier') return null;
  if (holdsFunction(node.childForFieldName('value')) || functionType(node.childForFieldName('type'))) return { kind: 'function', name: name.text };
  return exported(node) ? { kind: 'constant', name: name.text } : null;
}

// A class field that holds a function ("private handler = (e) => {...}") is a method.
function field(node) {
  const value = node.childForFieldName('value');
  if (!holdsFunction(value)) return null;
  const name = node.childForFieldName('name') ?? node.childForFieldName('property');
  return name === null ? null : { kind: 'method', name: name.text };
}

// "exports.parse = function () {}", "module.exports.parse = ...", "Parser.prototype.parse = ...".
function assignment(node, context) {
  if (context.inFunction || node.parent?.type !== 'expression_statement') return null;
  const left = node.childForFieldName('left');
  if (left?.type !== 'member_expression' || !holdsFunction(node.childForFieldName('right'))) return null;
  const property = left.childForFieldName('property');
  const object = left.childForFieldName('object');
  if (property === null || object === null) return null;
  const prototype = object.type === 'member_expression' && object.childForFieldName('property')?.text === 'prototype';
  const owner = prototype ? object.childForFieldName('object').text : '';
  return { kind: prototype ? 'method' : 'function', name: property.text, owner, keepKind: true };
}

// "declare module 'fs'" is named by its string.
const moduleName = (node) => ({ kind: 'module', name: nameOf(node).replace(/^['"]|['"]$/g, ''), keepKind: true });

// A method in an object literal is the object's function; in a class, the class's method.
const method = (node, context) => ({ kind: context.owner === '' ? 'function' : 'method', name: nameOf(node), keepKind: true });

const NODES = {
  function_declaration: 'function',
  generator_function_declaration: 'function',
  function_signature: (node) => ({ kind: 'function', name: nameOf(node), overload: true }),
  class_declaration: 'class',
  abstract_class_declaration: 'class',
  class: 'class',
  interface_declaration: 'interface',
  enum_declaration: 'enum',
  type_alias_declaration: 'type',
  internal_module: moduleName,
  module: moduleName,
  method_definition: method,
  method_signature: (node) => ({ kind: 'method', name: nameOf(node), overload: true }),
  abstract_method_signature: 'method',
  public_field_definition: field,
  field_definition: field,
  variable_declarator: binding,
  assignment_expression: assignment,
};
const family = (grammar, extensions) => ({ grammar, extensions, classLike: new Set(['class', 'interface']), overloads: true, nodes: NODES });

module.exports = {
  javascript: family('javascript', ['js', 'jsx', 'mjs', 'cjs']),
  typescript: family('typescript', ['ts', 'mts', 'cts']),
  tsx: family('tsx', ['tsx']),
};
