'use strict';
// Definitions found by real parsers (tree-sitter grammars compiled to WebAssembly) for the
// languages that have no line patterns in chunker.js. A grammar is loaded once per worker,
// before the first file of its language is chunked (loadGrammarsFor); chunking itself is
// synchronous.
const path = require('path');

const CLASS = 'class';
// A text longer than this (generated code, mostly) is not parsed: its tree would take the
// worker's WebAssembly memory, which never shrinks, to ten times its size.
const MAX_PARSED_CHARS = 2 << 20;

// Per language: the grammar's file, the extensions it takes, and the syntax nodes that are
// definitions with the kind each one makes ("function" becomes "method" inside a class-like
// definition, as with the line patterns).
const LANGUAGES = {
  ruby: { grammar: 'ruby', extensions: ['rb', 'rake', 'gemspec'], nodes: { class: CLASS, module: 'module', method: 'function', singleton_method: 'method' } },
  php: {
    grammar: 'php',
    extensions: ['php'],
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
  kotlin: { grammar: 'kotlin', extensions: ['kt', 'kts'], nodes: { class_declaration: CLASS, object_declaration: CLASS, function_declaration: 'function' } },
  swift: { grammar: 'swift', extensions: ['swift'], nodes: { class_declaration: CLASS, protocol_declaration: 'interface', function_declaration: 'function' } },
  scala: {
    grammar: 'scala',
    extensions: ['scala', 'sc'],
    nodes: { class_definition: CLASS, object_definition: CLASS, trait_definition: 'interface', function_definition: 'function', function_declaration: 'function' },
  },
};
// Not here: shell, whose grammar's scanner calls a C function (isalpha) that the runtime does
// not provide, so that it fails on most scripts.
const CLASS_LIKE = new Set([CLASS, 'interface', 'struct', 'enum', 'module']);
// Where a grammar puts a definition's name when it has no "name" field.
const NAME_NODES = new Set(['type_identifier', 'simple_identifier', 'identifier', 'constant', 'name', 'word']);

const LANGUAGE_OF_EXTENSION = new Map(Object.entries(LANGUAGES).flatMap(([language, { extensions }]) => extensions.map((e) => [e, language])));

/** The parsed language of `rel` by its extension, or null. */
function syntaxLanguageOf(rel) {
  const dot = rel.lastIndexOf('.');
  return dot === -1 || dot < rel.lastIndexOf('/') ? null : LANGUAGE_OF_EXTENSION.get(rel.slice(dot + 1).toLowerCase()) ?? null;
}

// The parsers of this worker: one per language, made once its grammar is loaded.
const parsers = new Map(); // language -> { grammar, parser }, or null when it could not be loaded
let runtime = null; // the tree-sitter module, once initialised
let loading = Promise.resolve(); // the loads asked for, one after the other

/** Whether `rel` is of a parsed language whose grammar has not been tried yet. */
function grammarPending(rel) {
  const language = syntaxLanguageOf(rel);
  return language !== null && !parsers.has(language);
}

/**
 * Loads the grammars of the languages among `paths` that are not loaded yet. A grammar that
 * cannot be loaded leaves its language to plain windows (the reason goes to `warn`). Loads
 * asked for at once run one after the other, so that none is made twice.
 */
function loadGrammarsFor(paths, warn = () => {}) {
  // A load that failed does not stop the ones after it.
  loading = loading.catch(() => {}).then(() => loadMissing(paths, warn));
  return loading;
}

async function loadMissing(paths, warn) {
  const wanted = new Set();
  for (const rel of paths) {
    const language = syntaxLanguageOf(rel);
    if (language !== null && !parsers.has(language)) wanted.add(language);
  }
  if (wanted.size === 0) return;
  try {
    if (runtime === null) {
      const Parser = require('web-tree-sitter');
      await Parser.init();
      runtime = Parser;
    }
  } catch (error) {
    for (const language of wanted) parsers.set(language, null);
    warn(`the parsers could not start: ${error.message}`);
    return;
  }
  for (const language of wanted) {
    try {
      const file = require.resolve(`tree-sitter-wasms/out/tree-sitter-${LANGUAGES[language].grammar}.wasm`);
      const grammar = await runtime.Language.load(path.resolve(file));
      const parser = new runtime();
      parser.setLanguage(grammar);
      parsers.set(language, { grammar, parser });
    } catch (error) {
      parsers.set(language, null);
      warn(`the ${language} grammar could not be loaded: ${error.message}`);
    }
  }
}

// The name of the definition `node`: its "name" field, else its first child that names.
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
 * The definitions in `text`, a file of `rel`, found by its language's parser: [{ kind, name,
 * start, end }] (lines from 1) in the order they start, or null when `rel` has no parsed
 * language, its grammar is not loaded, the text is too long to parse (MAX_PARSED_CHARS) or the
 * parser failed on it.
 */
function syntaxDefinitions(rel, text) {
  const language = syntaxLanguageOf(rel);
  const loaded = language === null ? null : parsers.get(language);
  if (!loaded || text.length > MAX_PARSED_CHARS) return null;
  try {
    return definitionsIn(loaded.parser, LANGUAGES[language].nodes, text);
  } catch {
    // A grammar's scanner may fail inside the runtime: the file gets windows, and the parser,
    // whose state is now unknown, is made again.
    loaded.parser.delete();
    loaded.parser = new runtime();
    loaded.parser.setLanguage(loaded.grammar);
    return null;
  }
}

// The definitions that `parser` finds in `text`, by the node kinds `kinds` (see LANGUAGES).
function definitionsIn(parser, kinds, text) {
  const tree = parser.parse(text);
  const cursor = tree.walk();
  const found = [];
  const classDepths = []; // the depths of the class-like definitions the walk is inside
  let depth = 0;
  try {
    // Depth first, in document order, over the cursor: a node object is made only for a
    // definition.
    walk: for (;;) {
      const kind = cursor.nodeIsNamed ? kinds[cursor.nodeType] : undefined;
      if (kind !== undefined) {
        const node = cursor.currentNode;
        const name = nameOf(node);
        if (name !== '') {
          const inClass = classDepths.length > 0;
          found.push({ kind: kind === 'function' && inClass ? 'method' : kind, name, start: node.startPosition.row + 1, end: node.endPosition.row + 1 });
          if (CLASS_LIKE.has(kind)) classDepths.push(depth);
        }
      }
      if (cursor.gotoFirstChild()) {
        depth++;
        continue;
      }
      for (;;) {
        while (classDepths.length > 0 && classDepths[classDepths.length - 1] >= depth) classDepths.pop();
        if (cursor.gotoNextSibling()) break;
        if (!cursor.gotoParent()) break walk;
        depth--;
      }
    }
  } finally {
    cursor.delete();
    tree.delete();
  }
  return found;
}

module.exports = { grammarPending, loadGrammarsFor, syntaxDefinitions, syntaxLanguageOf, MAX_PARSED_CHARS };
