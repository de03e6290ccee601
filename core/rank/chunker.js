'use strict';
// Splits a file into chunks: each definition (function, method, class, struct, interface, enum,
// type, module) with its kind, name, signature line and line range, and the comment just above
// it (what the code is about, in words: docStart is where it begins), and the code outside
// definitions in windows of up to 40 lines. Definitions are found by a real parser where a
// grammar reads the file (syntax-chunks.js), else by the per-language line patterns here (C
// always; the others where the parse fails, and in the gaps of a parse that skipped code);
// files of other languages get windows only.
const { KINDS } = require('./kinds');
const { syntaxDefinitions, syntaxLanguageOf } = require('./syntax-chunks');

const WINDOW_LINES = 40;

const EXTENSIONS = {
  js: ['js', 'jsx', 'mjs', 'cjs', 'ts', 'tsx', 'mts', 'cts'],
  python: ['py', 'pyi'],
  c: ['c', 'h', 'cc', 'cpp', 'cxx', 'hpp', 'hh', 'hxx', 'ipp'],
  rust: ['rs'],
  go: ['go'],
  java: ['java'],
};
const LANGUAGE_OF_EXTENSION = new Map(
  Object.entries(EXTENSIONS).flatMap(([language, extensions]) => extensions.map((e) => [e, language])),
);

const ID = '[A-Za-z_$][\\w$]*';
// Words that "(" follows without a call or a definition: control flow and operators.
const NOT_CALLS = new Set(['if', 'for', 'while', 'switch', 'catch', 'return', 'sizeof', 'function', 'do', 'else', 'new', 'typeof', 'defined', 'with']);

// Each rule: [pattern over one line, kind, index of the name's group]. The first rule that
// matches a line decides; "function" becomes "method" inside a class-like definition.
const RULES = {
  js: [
    [new RegExp(`^\\s*(?:export\\s+)?(?:default\\s+)?(?:declare\\s+)?(?:abstract\\s+)?class\\s+(${ID})`), 'class', 1],
    [new RegExp(`^\\s*(?:export\\s+)?(?:declare\\s+)?interface\\s+(${ID})`), 'interface', 1],
    [new RegExp(`^\\s*(?:export\\s+)?(?:declare\\s+)?(?:const\\s+)?enum\\s+(${ID})`), 'enum', 1],
    [new RegExp(`^\\s*(?:export\\s+)?(?:declare\\s+)?(?:namespace|module)\\s+(${ID})`), 'module', 1],
    [new RegExp(`^\\s*(?:export\\s+)?(?:declare\\s+)?type\\s+(${ID})\\s*(?:<[^=]*>)?\\s*=`), 'type', 1],
    [new RegExp(`^\\s*(?:export\\s+)?(?:default\\s+)?(?:async\\s+)?function\\s*\\*?\\s*(${ID})`), 'function', 1],
    [new RegExp(`^\\s*(?:export\\s+)?(?:const|let|var)\\s+(${ID})\\s*(?::[^=]+)?=\\s*(?:async\\s+)?(?:function\\b|\\([^)]*\\)\\s*(?::[^=]+)?=>|${ID}\\s*=>)`), 'function', 1],
    [new RegExp(`^\\s+(?:(?:public|private|protected|static|async|readonly|override|get|set)\\s+)*\\*?(${ID})\\s*(?:<[^>]*>)?\\([^;]*\\)\\s*(?::[^={]+)?\\{?\\s*$`), 'method', 1],
  ],
  python: [
    [/^\s*class\s+([A-Za-z_]\w*)/, 'class', 1],
    [/^\s*(?:async\s+)?def\s+([A-Za-z_]\w*)/, 'function', 1],
  ],
  c: [
    // A function-like macro: its name, its lines those that end in a backslash and the next.
    [/^\s*#\s*define\s+([A-Za-z_]\w*)\(/, 'function', 1],
    [/^\s*(?:template\s*<.*>\s*)?class\s+(?:\[\[.*\]\]\s*)?([A-Za-z_]\w*)(?:\s+final)?\s*(?::[^;{]*)?(?:\{|$)/, 'class', 1],
    [/^\s*(?:template\s*<.*>\s*)?(?:typedef\s+)?(?:struct|union)\s+(?:\[\[.*\]\]\s*)?([A-Za-z_]\w*)(?:\s+final)?\s*(?::[^;{]*)?(?:\{|$)/, 'struct', 1],
    [/^\s*(?:typedef\s+)?enum\s+(?:class\s+|struct\s+)?([A-Za-z_]\w*)(?:\s*:\s*\w+)?\s*(?:\{|$)/, 'enum', 1],
    [/^\s*namespace\s+([A-Za-z_][\w:]*)\s*\{?\s*$/, 'module', 1],
    // At the start of a line: a definition when a body follows before any ";".
    // The return type may stand on the line before, leaving the name at the start of the line.
    [/^(?!\s)(?!.*\b(?:return|else|typedef)\b)(?:[A-Za-z_][\w\s*&:<>,~]*?\b)?([A-Za-z_~][\w:~]*)\s*\(/, 'function', 1],
    [/^\s+(?:(?:virtual|static|inline|explicit|constexpr|const)\s+)*[A-Za-z_][\w\s*&:<>,~]*?\b([A-Za-z_~][\w~]*)\s*\([^;]*\)\s*(?:const\s*)?(?:override\s*)?(?:noexcept\s*)?\{?\s*$/, 'method', 1],
  ],
  rust: [
    [/^\s*(?:pub(?:\([\w\s:]+\))?\s+)?(?:const\s+)?(?:async\s+)?(?:unsafe\s+)?(?:extern\s+"[^"]*"\s+)?fn\s+([A-Za-z_]\w*)/, 'function', 1],
    [/^\s*(?:pub(?:\([\w\s:]+\))?\s+)?struct\s+([A-Za-z_]\w*)/, 'struct', 1],
    [/^\s*(?:pub(?:\([\w\s:]+\))?\s+)?enum\s+([A-Za-z_]\w*)/, 'enum', 1],
    [/^\s*(?:pub(?:\([\w\s:]+\))?\s+)?(?:unsafe\s+)?trait\s+([A-Za-z_]\w*)/, 'interface', 1],
    [/^\s*(?:pub(?:\([\w\s:]+\))?\s+)?type\s+([A-Za-z_]\w*)/, 'type', 1],
    [/^\s*(?:pub(?:\([\w\s:]+\))?\s+)?mod\s+([A-Za-z_]\w*)\s*\{/, 'module', 1],
    [/^\s*(?:unsafe\s+)?impl(?:\s*<[^>]*>)?\s+(?:[\w:<>, ]+\s+for\s+)?([A-Za-z_]\w*)/, 'class', 1],
  ],
  go: [
    [/^func\s+\([^)]*\)\s*([A-Za-z_]\w*)/, 'method', 1],
    [/^func\s+([A-Za-z_]\w*)/, 'function', 1],
    [/^type\s+([A-Za-z_]\w*)\s+struct\b/, 'struct', 1],
    [/^type\s+([A-Za-z_]\w*)\s+interface\b/, 'interface', 1],
    [/^type\s+([A-Za-z_]\w*)\s+/, 'type', 1],
  ],
  java: [
    [/^\s*(?:(?:public|private|protected|abstract|final|static|sealed|strictfp)\s+)*class\s+([A-Za-z_]\w*)/, 'class', 1],
    [/^\s*(?:(?:public|private|protected|abstract|static|sealed)\s+)*(?:@)?interface\s+([A-Za-z_]\w*)/, 'interface', 1],
    [/^\s*(?:(?:public|private|protected|static)\s+)*enum\s+([A-Za-z_]\w*)/, 'enum', 1],
    [/^\s*(?:(?:public|private|protected|static|final)\s+)*record\s+([A-Za-z_]\w*)/, 'class', 1],
    [/^\s+(?:(?:public|private|protected|static|final|abstract|synchronized|native|default)\s+)*(?:<[^>]*>\s+)?[\w<>\[\],.?\s]+\s+([A-Za-z_]\w*)\s*\([^;]*$/, 'method', 1],
  ],
};

const C_ATTRIBUTES = /\b__\w+\s*\((?:[^()]|\([^()]*\))*\)\s*(?=.*\()/g;

const C_KEYWORD = /\b(?:class|struct|union|enum|namespace)\b/;
// A line that begins with a function's name and its "(", and a line of a return type alone.
const NAME_FIRST = /^[A-Za-z_~][\w:~]*\s*\(/;
const RETURN_TYPE_LINE = /^[A-Za-z_][\w\s*&:<>,]*$/;

// A line can start a definition only when it holds one of these: a cheap test that spares the
// rules the lines that are plainly not definitions.
const CANDIDATE = {
  js: /\b(?:class|interface|enum|namespace|module|type|function)\b|\(/,
  python: /\b(?:class|def)\b/,
  c: { test: (line) => line.includes('(') || C_KEYWORD.test(line) },
  rust: /\b(?:fn|struct|enum|trait|type|mod|impl)\b/,
  go: /^(?:func|type)\b/,
  java: /\b(?:class|interface|enum|record)\b|\(/,
};

const CLASS_LIKE = new Set(['class', 'struct', 'interface']);

/**
 * The language of `path` by its extension: one with line patterns here, or one that a parser
 * reads (see syntax-chunks.js), or null.
 */
function languageOf(path) {
  const dot = path.lastIndexOf('.');
  return (dot === -1 ? null : LANGUAGE_OF_EXTENSION.get(path.slice(dot + 1).toLowerCase())) ?? syntaxLanguageOf(path);
}

// The last line (0-based) of the macro definition at `start`: lines ending in a backslash go on.
function macroEnd(lines, start) {
  let end = start;
  while (end + 1 < lines.length && lines[end].trimEnd().endsWith('\\')) end++;
  return end;
}

// What the end of a body depends on: braces, ";", quotes and "/" (which may open a comment).
const BODY_MARK = /[{};"'`/]/g;

const PREPROCESSOR_IF = /^\s*#\s*if/;
const PREPROCESSOR_IF_0 = /^#\s*if\s+0\b/;
const PREPROCESSOR_ELSE = /^#\s*(?:else|elif)\b/;
const PREPROCESSOR_ENDIF = /^\s*#\s*endif\b/;

// The line (0-based) that ends the preprocessor branch beginning on line `from`: the "#endif"
// of its conditional, or with `toEndif` false the next "#else" or "#elif" too; the last line
// when none does.
function branchEnd(lines, from, toEndif) {
  let nested = 0;
  for (let n = from + 1; n < lines.length; n++) {
    if (PREPROCESSOR_IF.test(lines[n])) nested++;
    else if (PREPROCESSOR_ENDIF.test(lines[n])) {
      if (nested === 0) return n;
      nested--;
    } else if (!toEndif && nested === 0 && PREPROCESSOR_ELSE.test(lines[n])) return n;
  }
  return lines.length - 1;
}

// The last line (0-based) of the braced body that starts on or after `start`, or -1 when a ";"
// ends the statement first (a declaration) or no body opens within a few lines. Braces and ";"
// in string literals and comments do not count; a block comment or a raw string goes on from line
// to line. The scan jumps from mark to mark: most characters of a body are none.
function braceEnd(lines, start) {
  let depth = 0;
  let opened = false;
  let until = null; // what closes the block comment or raw string that an earlier line left open
  for (let n = start; n < lines.length; n++) {
    // Of a conditional's branches only the first counts, each may open the same brace ("#ifdef A
    // / if (a) { / #else / if (b) { / #endif"); and an "#if 0" branch, dead code, counts for none.
    // Directives are looked for in the first column only, where C code writes them: a test of
    // one character for most lines.
    if (until === null && lines[n].charCodeAt(0) === 35) {
      if (PREPROCESSOR_ELSE.test(lines[n])) n = branchEnd(lines, n, true);
      else if (PREPROCESSOR_IF_0.test(lines[n])) n = branchEnd(lines, n, false);
    }
    const line = lines[n];
    let from = 0;
    if (until !== null) {
      const close = line.indexOf(until);
      from = close === -1 ? line.length : close + until.length;
      if (close !== -1) until = null;
    }
    BODY_MARK.lastIndex = from;
    for (let match; (match = BODY_MARK.exec(line)) !== null; ) {
      const at = match.index;
      const c = line.charCodeAt(at);
      if (c === 123) {
        depth++;
        opened = true;
      } else if (c === 125) {
        depth--;
        if (opened && depth <= 0) return n;
      } else if (c === 59) {
        if (!opened && depth === 0) return -1;
      } else if (c === 47) {
        const next = line.charCodeAt(at + 1);
        if (next === 47) break; // a line comment
        if (next === 42) {
          const close = line.indexOf('*/', at + 2);
          if (close === -1) {
            until = '*/';
            break;
          }
          BODY_MARK.lastIndex = close + 2;
        }
      } else {
        const close = quoteEnd(line, at);
        if (close === -1) {
          // A raw string (Go) or template (JavaScript) goes on to a later line; a quote left
          // open ends with its line.
          if (c === 96) until = '`';
          break;
        }
        BODY_MARK.lastIndex = close + 1;
      }
    }
    if (!opened && n - start >= 8) return -1;
  }
  return opened ? lines.length - 1 : -1;
}

// Where the string literal whose quote is at `at` in `line` closes, or -1: a quote escaped by a
// backslash does not close it ("a \"b\""), except in a raw string.
function quoteEnd(line, at) {
  const quote = line[at];
  for (let i = line.indexOf(quote, at + 1); i !== -1; i = line.indexOf(quote, i + 1)) {
    if (quote === '`') return i;
    let slashes = 0;
    while (line.charCodeAt(i - 1 - slashes) === 92) slashes++;
    if (slashes % 2 === 0) return i;
  }
  return -1;
}

// The last line (0-based) of the indented block of the definition on line `start`. Brackets
// are counted on the signature's lines only: a body's strings and comments hold brackets that
// do not close ("(e.g. ..." left open), and counting them would run the block on to the file's end.
function indentEnd(lines, start) {
  const indent = lines[start].match(/^\s*/)[0].length;
  let end = start;
  let open = 0; // brackets left open by the signature
  let inSignature = true;
  let quote = null; // the triple quote of a string that an earlier line left open
  for (let i = start; i < lines.length; i++) {
    const line = lines[i];
    // A string's lines do not end the block, however little they are indented.
    if (i > start && !inSignature && quote === null && line.trim() !== '' && line.match(/^\s*/)[0].length <= indent) break;
    quote = tripleQuoteAfter(line, quote);
    if (inSignature) {
      for (const c of line) open += c === '(' || c === '[' ? 1 : c === ')' || c === ']' ? -1 : 0;
      inSignature = open > 0;
    }
    if (line.trim() !== '') end = i;
  }
  return end;
}

// The triple quote (""" or ''') of a Python string still open at the end of `line`, given the one
// open at its start (or null). Quotes inside other strings and comments do not count.
function tripleQuoteAfter(line, quote) {
  let at = 0;
  if (quote !== null) {
    const close = line.indexOf(quote);
    if (close === -1) return quote;
    at = close + 3;
  }
  while (at < line.length) {
    const c = line[at];
    if (c === '#') return null;
    if (c !== '"' && c !== "'") {
      at++;
      continue;
    }
    if (line.startsWith(c + c + c, at)) {
      const close = line.indexOf(c + c + c, at + 3);
      if (close === -1) return c + c + c;
      at = close + 3;
    } else {
      // A string on one line, to its closing quote.
      let i = at + 1;
      while (i < line.length && line[i] !== c) i += line[i] === '\\' ? 2 : 1;
      at = i + 1;
    }
  }
  return null;
}

// Lines of comment as each language writes them above a definition.
const COMMENT_LINE = {
  python: /^\s*#/,
  ruby: /^\s*#/,
  elixir: /^\s*#/,
  // Not the "#!" line at a script's top.
  bash: /^\s*#(?!!)/,
  lua: /^\s*--/,
  default: /^\s*(?:\/\/|\/\*|\*|\*\/)/,
};
// Lines that stand between a definition and its doc comment: attributes ("#[derive(Debug)]"),
// annotations and decorators ("@Override", "@property"), a C++ template's parameters.
const ATTRIBUTE_LINE = /^\s*(?:#!?\[.*\]|@[A-Za-z_][\w.]*(?:\(.*\))?|template\s*<[^{};]*>)\s*$/;
const MAX_DOC_LINES = 60;

/** Whether `line` of a file in `language` (see languageOf) is a comment line. */
const isCommentLine = (line, language) => (COMMENT_LINE[language] ?? COMMENT_LINE.default).test(line);

/** Whether `line` is an attribute, annotation or decorator line (see ATTRIBUTE_LINE). */
const isAttributeLine = (line) => ATTRIBUTE_LINE.test(line);

// Where the comment block right above line `start` (from 1) begins, attributes between them
// included, or `start` without either.
function docStartOf(lines, start, language) {
  const comment = COMMENT_LINE[language] ?? COMMENT_LINE.default;
  let first = start;
  while (first > 1 && start - first < MAX_DOC_LINES && (comment.test(lines[first - 2]) || ATTRIBUTE_LINE.test(lines[first - 2]))) first--;
  return first;
}

const NOT_SPACE = /\S/;

// Whether a C line is an indented statement, which no rule can take for a definition: it
// starts with white space and ends with a ";", holds no "{" and is no preprocessor line. Most
// lines of a body are, and the rules would try each of them in vain.
function indentedStatement(line) {
  const first = line.charCodeAt(0);
  if (first !== 32 && first !== 9) return false;
  let last = line.length - 1;
  while (last >= 0 && (line.charCodeAt(last) === 32 || line.charCodeAt(last) === 9 || line.charCodeAt(last) === 13)) last--;
  // The first character past the white space, found without a trimmed copy of the line.
  return line.charCodeAt(last) === 59 && !line.includes('{') && line.charCodeAt(line.search(NOT_SPACE)) !== 35;
}

// The definitions that `language`'s line patterns find in `lines`: [{ kind, name, signature,
// start, docStart, end }].
function patternDefinitions(lines, language) {
  const definitions = [];
  const rules = RULES[language];
  if (rules === undefined) return definitions;
  const candidate = CANDIDATE[language];
  // The class-like definitions found so far that the line at hand may lie in. A C method
  // outside all of them would be dropped below: its rule is not tried there (the bodies of C
  // functions are full of lines it takes, each of which it would follow to its closing brace).
  let classes = [];
  const inClassLike = (start) => {
    if (classes.length === 0) return false;
    classes = classes.filter((o) => o.end >= start);
    return classes.some((o) => o.start < start);
  };
  for (let i = 0; i < lines.length; i++) {
    if (lines[i].length > 1000 || (language === 'c' && indentedStatement(lines[i])) || !candidate.test(lines[i])) continue;
    // Attribute macros such as __alloc_size(1) or __attribute__((x)) stand before the name.
    const line = language === 'c' && lines[i].includes('__') ? lines[i].replace(C_ATTRIBUTES, '') : lines[i];
    for (const [pattern, kind, group] of rules) {
      if (kind === 'method' && language === 'c' && !inClassLike(i + 1)) continue;
      const match = pattern.exec(line);
      if (match === null || NOT_CALLS.has(match[group])) continue;
      // A type alias without a body is the line itself.
      const oneLine = kind === 'type' && !line.includes('{');
      const macro = language === 'c' && /^\s*#/.test(line);
      const end = language === 'python' ? indentEnd(lines, i) : macro ? macroEnd(lines, i) : oneLine ? i : braceEnd(lines, i);
      if (end === -1) break;
      // A function defined through a macro (SYSCALL_DEFINE3(open, ...), DEFINE_IDTENTRY(exc_x))
      // is named by the macro's first argument.
      const through = language === 'c' && !macro ? /^\s*([A-Z][A-Z0-9_]*[A-Z0-9])\(\s*([A-Za-z_]\w*)\s*[,)]/.exec(line) : null;
      const name = through !== null && through[1] === match[group] ? through[2] : match[group];
      // A qualified C++ name ("Service::logout") defines a member.
      const qualified = kind === 'function' && name.includes('::');
      // A return type on the line before the name ("struct kmem_cache *" / "kmem_cache_create(")
      // is the definition's first line, and the comment above it the definition's.
      const typeAbove = language === 'c' && kind === 'function' && !macro && i > 0 && NAME_FIRST.test(line) && RETURN_TYPE_LINE.test(lines[i - 1]);
      const start = typeAbove ? i : i + 1;
      definitions.push({ kind: qualified ? 'method' : kind, name, signature: lines[i].trim(), start, docStart: docStartOf(lines, start, language), end: end + 1 });
      if (CLASS_LIKE.has(kind)) classes.push(definitions.at(-1));
      break;
    }
  }
  const inClass = (d) => definitions.some((o) => CLASS_LIKE.has(o.kind) && o.start < d.start && d.end <= o.end);
  // A function inside a class-like definition is a method.
  for (const d of definitions) {
    if (d.kind === 'function' && inClass(d)) d.kind = 'method';
  }
  // A method outside any class-like definition (a false guess of the indented patterns) is
  // dropped, unless it is marked as one on its own (a Go receiver, a qualified C++ name).
  return definitions.filter((d) => d.kind !== 'method' || language === 'go' || language === 'python' || d.name.includes('::') || inClass(d));
}

// A Go method's receiver type: Server in "func (srv *Server) Shutdown(", List in "func (l *List[T]) Push(".
const GO_RECEIVER = /^func\s*\(\s*(?:[A-Za-z_]\w*\s+)?\*?\s*([A-Za-z_]\w*)/;

/**
 * Sets each of `definitions` (sorted by start, the longer first) that has none its `owner`: the
 * name of the type a method belongs to (the class-like definition around it, a Go receiver's
 * type, a qualified C++ name's qualifier), or "" for none. A parser's definitions come with
 * theirs.
 */
function setOwners(definitions, language) {
  const open = []; // the class-like definitions around the one at hand
  for (const d of definitions) {
    if (d.owner !== undefined) continue;
    while (open.length > 0 && open[open.length - 1].end < d.start) open.pop();
    const around = open.length > 0 && open[open.length - 1].end >= d.end ? open[open.length - 1] : null;
    const receiver = language === 'go' && d.kind === 'method' ? GO_RECEIVER.exec(d.signature) : null;
    const qualifier = d.name.lastIndexOf('::');
    // Of "net::Service::logout" the type is Service.
    const qualified = qualifier > 0 ? d.name.slice(0, qualifier).split('::').pop() : null;
    d.owner = receiver !== null ? receiver[1] : qualified ?? around?.name ?? '';
    if (CLASS_LIKE.has(d.kind)) open.push(d);
  }
}

// A file's definitions: its parser's, or its line patterns' when it has no parser or the parse
// failed. Where the parser skipped code it could not read, the patterns' definitions that begin
// outside every one of the parser's fill the gaps.
function definitionsOf(path, lines, text, language) {
  const parsed = language === null ? null : syntaxDefinitions(path, text);
  if (parsed === null) return patternDefinitions(lines, language);
  const definitions = parsed.map((d) => ({ ...d, signature: lines[d.start - 1]?.trim() ?? '', docStart: docStartOf(lines, d.start, language) }));
  if (!parsed.broken || RULES[language] === undefined) return definitions;
  const covered = new Uint8Array(lines.length + 2);
  for (const d of parsed) covered.fill(1, d.start, d.end + 1);
  return [...definitions, ...patternDefinitions(lines, language).filter((p) => !covered[p.start])];
}

/**
 * The chunks of the file `path` with content `text`: [{ kind, name, owner, signature, start,
 * docStart, end }], lines counted from 1, sorted by start; windows have kind "window" and an
 * empty name and owner; see setOwners for a definition's owner.
 * A language that a parser reads has its definitions from the parser (once its grammar is
 * loaded: see loadGrammarsFor), the others from their line patterns.
 */
function chunkFile(path, text) {
  const lines = text.split('\n');
  if (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  const language = languageOf(path);
  const kept = definitionsOf(path, lines, text, language);
  kept.sort((a, b) => a.start - b.start || b.end - a.end);
  setOwners(kept, language);
  // Windows over the lines that no top-level definition covers.
  const covered = new Uint8Array(lines.length + 2);
  for (const d of kept) covered.fill(1, d.docStart, d.end + 1);
  const windows = [];
  for (let line = 1; line <= lines.length; ) {
    if (covered[line]) {
      line++;
      continue;
    }
    let end = line;
    while (end + 1 <= lines.length && !covered[end + 1] && end + 1 - line < WINDOW_LINES) end++;
    const first = lines.slice(line - 1, end).find((l) => l.trim() !== '');
    if (first !== undefined) windows.push({ kind: 'window', name: '', owner: '', signature: first.trim(), start: line, docStart: line, end });
    line = end + 1;
  }
  return [...kept, ...windows].sort((a, b) => a.start - b.start || b.end - a.end);
}

module.exports = { chunkFile, languageOf, isCommentLine, isAttributeLine, KINDS, MAX_DOC_LINES, NOT_CALLS };
