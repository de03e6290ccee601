'use strict';
// Definitions found by real parsers: tree-sitter grammars compiled to WebAssembly, one set of
// definition rules per language (syntax/lang-*.js). A grammar is loaded once per worker, before
// the first file of its language is chunked (loadGrammarsFor); chunking itself is synchronous.
const path = require('path');
const { definitionsIn } = require('./syntax/walk');

const LANGUAGES = {
  ...require('./syntax/lang-rust'),
  ...require('./syntax/lang-java'),
  ...require('./syntax/lang-go'),
  ...require('./syntax/lang-python'),
  ...require('./syntax/lang-cpp'),
  ...require('./syntax/lang-js'),
  ...require('./syntax/lang-others'),
  ...require('./syntax/lang-bash'),
};
// Not here: C, whose files keep their line patterns:
// its grammar reads a kernel's macros ("static int __init f(void)", "SYSCALL_DEFINE3(open,
// ...)") as other code, and parses a large C tree three times slower than the patterns chunk it.

// A text longer than this (generated code, mostly) is not parsed: its tree would take the
// worker's WebAssembly memory, which never shrinks, to ten times its size.
const MAX_PARSED_CHARS = 2 << 20;

const LANGUAGE_OF_EXTENSION = new Map(Object.entries(LANGUAGES).flatMap(([language, { extensions }]) => extensions.map((e) => [e, language])));
// A ".h" file is C++'s when it writes what only C++ has; C's are left to the line patterns.
const CPP_HEADER = /^\s*(?:class\s+\w+[^;]*$|namespace\s+\w*\s*\{|template\s*<)|\bstd::/m;

const extensionOf = (rel) => {
  const dot = rel.lastIndexOf('.');
  return dot === -1 || dot < rel.lastIndexOf('/') ? '' : rel.slice(dot + 1).toLowerCase();
};

/** The parsed language of `rel` by its extension, or null; a ".h" file may be C++'s. */
function syntaxLanguageOf(rel) {
  const extension = extensionOf(rel);
  return extension === 'h' ? 'cpp' : LANGUAGE_OF_EXTENSION.get(extension) ?? null;
}

/** The language that parses `text`, a file of `rel`, or null: a C header is C++'s only when it writes C++. */
function parsedLanguageOf(rel, text) {
  const language = syntaxLanguageOf(rel);
  return language === 'cpp' && extensionOf(rel) === 'h' && !CPP_HEADER.test(text) ? null : language;
}

/** The path of the grammar file that parses `language`: one of the grammars package's, or its own. */
const grammarFileOf = (language) => {
  const { grammar, wasm } = LANGUAGES[language];
  return path.resolve(require.resolve(wasm ?? `tree-sitter-wasms/out/tree-sitter-${grammar}.wasm`));
};

/** `text` as `language`'s parser reads it: the same length and lines, macros it cannot know blanked. */
const prepareFor = (language, text) => (LANGUAGES[language].prepare === undefined ? text : LANGUAGES[language].prepare(text));

// The parsers of this worker: one per language, made once its grammar is loaded.
const parsers = new Map(); // language -> { grammar, parser }, or null when it could not be loaded
let runtime = null; // the tree-sitter module ({ Parser, Language }), once initialised
let loading = Promise.resolve(); // the loads asked for, one after the other

/** Whether `rel` is of a parsed language whose grammar has not been tried yet. */
function grammarPending(rel) {
  const language = syntaxLanguageOf(rel);
  return language !== null && !parsers.has(language);
}

/**
 * Loads the grammars of the languages among `paths` that are not loaded yet. A grammar that
 * cannot be loaded leaves its language to the line patterns or plain windows (the reason goes to
 * `warn`). Loads asked for at once run one after the other, so that none is made twice.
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
      const treeSitter = require('web-tree-sitter');
      await treeSitter.Parser.init();
      runtime = treeSitter;
    }
  } catch (error) {
    for (const language of wanted) parsers.set(language, null);
    warn(`the parsers could not start: ${error.message}`);
    return;
  }
  for (const language of wanted) {
    try {
      const grammar = await runtime.Language.load(grammarFileOf(language));
      const parser = new runtime.Parser();
      parser.setLanguage(grammar);
      parsers.set(language, { grammar, parser });
    } catch (error) {
      parsers.set(language, null);
      warn(`the ${language} grammar could not be loaded: ${error.message}`);
    }
  }
}

// Overload signatures written just above their implementation ("function f(a: string): string;
// function f(a: any) {...}") belong to its chunk, which begins with the first of them.
function joinOverloads(definitions) {
  const kept = [];
  for (let i = definitions.length - 1; i >= 0; i--) {
    const d = definitions[i];
    const next = kept[kept.length - 1];
    if (d.overload && next !== undefined && next.name === d.name && next.owner === d.owner && next.start <= d.end + 1 && next.start > d.start) {
      next.start = d.start;
      continue;
    }
    kept.push(d);
  }
  for (const d of kept) delete d.overload;
  return kept.reverse();
}

/**
 * `use(tree, language)` over a parse of `text`, a file (or a piece of one) of `rel`, or null
 * when no loaded parser reads it, the text is too long to parse (MAX_PARSED_CHARS) or the parse
 * fails; the tree is deleted after. A grammar's scanner may fail inside the runtime: the parser,
 * whose state is then unknown, is made again.
 */
function withTree(rel, text, use) {
  const language = parsedLanguageOf(rel, text);
  const loaded = language === null ? null : parsers.get(language);
  if (!loaded || text.length > MAX_PARSED_CHARS) return null;
  let tree = null;
  try {
    tree = loaded.parser.parse(prepareFor(language, text));
    return use(tree, language);
  } catch {
    loaded.parser.delete();
    loaded.parser = new runtime.Parser();
    loaded.parser.setLanguage(loaded.grammar);
    return null;
  } finally {
    tree?.delete();
  }
}

/**
 * The definitions in `text`, a file of `rel`, found by its language's parser: [{ kind, name,
 * owner, start, end }] (lines from 1) in the order they start, with `broken` set on the list
 * when the parser had to skip code it could not read; or null when no parser reads it (a C
 * header among them; see withTree), and the file gets the line patterns or windows.
 */
function syntaxDefinitions(rel, text) {
  return withTree(rel, text, (tree, language) => {
    const spec = LANGUAGES[language];
    const found = definitionsIn(tree, spec);
    const definitions = spec.overloads ? joinOverloads(found) : found;
    definitions.broken = tree.rootNode.hasError;
    return definitions;
  });
}

module.exports = { withTree, grammarFileOf, grammarPending, prepareFor, loadGrammarsFor, parsedLanguageOf, syntaxDefinitions, syntaxLanguageOf, MAX_PARSED_CHARS };
