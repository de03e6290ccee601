'use strict';
// The other languages a grammar covers: Ruby, PHP, C#, Kotlin, Swift, Scala, Lua, Elixir, Zig.
const { nameOf } = require('./nodes');

const CLASS = 'class';
// "function" becomes "method" inside these.
const CLASS_LIKE = new Set([CLASS, 'interface', 'struct', 'enum', 'module']);

// Lua: "function M.parse()" and "function M:parse()" are M's; "local parse = function () end".
function luaFunction(node) {
  const name = node.childForFieldName('name') ?? node.namedChild(0);
  if (name === null) return null;
  const parts = name.text.split(/[.:]/);
  return parts.length > 1 ? { kind: 'method', name: parts[parts.length - 1], owner: parts[parts.length - 2], keepKind: true } : { kind: 'function', name: name.text };
}
function luaLocal(node) {
  const values = node.namedChildren.find((child) => child.type === 'expression_list');
  const names = node.namedChildren.find((child) => child.type === 'variable_list');
  if (values?.namedChild(0)?.type !== 'function_definition' || names === undefined) return null;
  return { kind: 'function', name: names.namedChild(0)?.text ?? '' };
}

// Elixir's definitions are calls: "defmodule A.B do", "def parse(x) do", "defp", "defmacro".
const ELIXIR_KINDS = { defmodule: 'module', defprotocol: 'interface', defimpl: CLASS, def: 'function', defp: 'function', defmacro: 'macro', defmacrop: 'macro', defguard: 'function' };
function elixirCall(node) {
  const target = node.childForFieldName('target') ?? node.namedChild(0);
  const kind = target === null ? undefined : ELIXIR_KINDS[target.text];
  if (kind === undefined) return null;
  let head = node.namedChildren.find((child) => child.type === 'arguments')?.namedChild(0) ?? null;
  // "def parse(x) when is_binary(x)": the head is the guard's left side.
  if (head?.type === 'binary_operator') head = head.childForFieldName('left');
  if (head === null) return null;
  const name = head.type === 'call' ? (head.childForFieldName('target') ?? head.namedChild(0))?.text : head.text;
  return { kind, name: name ?? '', keepKind: true };
}

// Zig: "const Point = struct { ... }" is a type; functions in it are its methods.
const ZIG_CONTAINERS = { struct_declaration: 'struct', enum_declaration: 'enum', union_declaration: 'struct', opaque_declaration: 'struct' };
function zigVariable(node) {
  for (const child of node.namedChildren) {
    const kind = ZIG_CONTAINERS[child.type];
    if (kind !== undefined) return { kind, name: nameOf(node) };
  }
  return null;
}

module.exports = {
  ruby: { grammar: 'ruby', extensions: ['rb', 'rake', 'gemspec'], classLike: CLASS_LIKE, nodes: { class: CLASS, module: 'module', method: 'function', singleton_method: 'method' } },
  php: {
    grammar: 'php',
    extensions: ['php'],
    classLike: CLASS_LIKE,
    nodes: {
      class_declaration: CLASS,
      trait_declaration: CLASS,
      interface_declaration: 'interface',
      enum_declaration: 'enum',
      function_definition: 'function',
      method_declaration: 'method',
    },
  },
  csharp: {
    grammar: 'c_sharp',
    extensions: ['cs'],
    classLike: CLASS_LIKE,
    nodes: {
      class_declaration: CLASS,
      record_declaration: CLASS,
      struct_declaration: 'struct',
      interface_declaration: 'interface',
      enum_declaration: 'enum',
      method_declaration: 'method',
      constructor_declaration: 'method',
    },
  },
  kotlin: { grammar: 'kotlin', extensions: ['kt', 'kts'], classLike: CLASS_LIKE, nodes: { class_declaration: CLASS, object_declaration: CLASS, function_declaration: 'function' } },
  swift: { grammar: 'swift', extensions: ['swift'], classLike: CLASS_LIKE, nodes: { class_declaration: CLASS, protocol_declaration: 'interface', function_declaration: 'function' } },
  scala: {
    grammar: 'scala',
    extensions: ['scala', 'sc'],
    classLike: CLASS_LIKE,
    nodes: { class_definition: CLASS, object_definition: CLASS, trait_definition: 'interface', function_definition: 'function', function_declaration: 'function' },
  },
  lua: {
    grammar: 'lua',
    extensions: ['lua'],
    classLike: new Set(),
    nodes: { function_definition_statement: luaFunction, local_function_definition_statement: luaFunction, local_variable_declaration: luaLocal },
  },
  elixir: { grammar: 'elixir', extensions: ['ex', 'exs'], classLike: new Set(['module', CLASS]), nodes: { call: elixirCall } },
  zig: { grammar: 'zig', extensions: ['zig'], classLike: new Set(['struct', 'enum']), nodes: { function_declaration: 'function', variable_declaration: zigVariable } },
};
