'use strict';
// A share's part of graph expansion, read at search time from its texts and its ranking index:
// the names a chunk's body calls, the definitions that bear those names (callees), and the
// definitions whose bodies call a chunk (callers), each with how much of the query it holds.
const { compileGlobs } = require('../files/globs');
const { languageOf, NOT_CALLS: CHUNKER_NOT_CALLS } = require('./chunker');
const { withTree } = require('./syntax-chunks');
const { callsInTree } = require('./syntax/calls');
const { squash } = require('./query-names');
const { linesOf, lineStartsOf, startsOf } = require('./share-rank');
const { PER_SOURCE, wholeTerm } = require('./call-terms');
const { isWordChar } = require('./tokenize');

const MAX_CALLS = 40; // names of one body looked up, at most
const MAX_BODY_LINES = 400; // lines of a body read for its calls
// A name in more chunks than this (a lock, an allocator, a logger) is called from everywhere:
// it says little about what a result does, and its chunks are too many to read at search time.
const MAX_HOLDERS = 5000;
// The callers of a name in more chunks than this are not looked for: each is confirmed by
// reading its text, and a name called from thousands of places (spin_lock_init) says little
// about what one of them does.
const MAX_CALLERS = 500;
const WINDOW = 0; // the kind code of code outside definitions
const CLASS_LIKE = new Set(['class', 'struct', 'interface', 'enum']);
const CALLING_KINDS = new Set(['function', 'method', 'macro']);

// Words that "(" follows without a call: those the chunker knows, and the declarations and
// operators of the other languages whose bodies are read here.
const NOT_CALLS = new Set([
  ...CHUNKER_NOT_CALLS,
  ...'alignof offsetof func def class elif and or not in is assert lambda yield await delete case using decltype static_assert __attribute__ __typeof__ _Alignof _Generic'.split(' '),
]);
const CALL = /\b([A-Za-z_][A-Za-z0-9_]*)\s*\(/g;


// Comments and string literals blanked (lines kept), for the languages read without a parser:
// a name in them is no call ("commit the grow (see below)").
const NOT_CODE = /\/\/[^\n]*|\/\*[^]*?(?:\*\/|$)|"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'/g;
const HASH_COMMENT = /#[^\n]*/g;
const HASH_COMMENT_LANGUAGES = new Set(['python', 'ruby', 'elixir']);
const blanked = (match) => match.replace(/[^\n]/g, ' ');

/**
 * The distinct names that the body of `chunk` ({ path, start, end, name }) calls, in order of
 * first call: [{ name, self }], `self` when it is called on the chunk's own object ("self.x()",
 * "this.x()"). A parsed language's calls are those its parser sees; another's, a name followed
 * by "(" outside comments and strings, past the chunk's first line (its own signature). Its own
 * name and keywords left out. `lineStarts(path, text)` gives where a file's lines begin (a
 * cache of startsOf's where several chunks of a file are read).
 */
function callsOf(textOf, chunk, lineStarts = (path, text) => lineStartsOf(text)) {
  const text = textOf(chunk.path);
  const lines = linesOf(text, lineStarts(chunk.path, text), chunk.start, Math.min(chunk.end, chunk.start + MAX_BODY_LINES)).map((line) => line.text);
  // Out of its file, a method reads as a whole when its first line's indentation is taken off.
  const indent = /^[ \t]*/.exec(lines[0] ?? '')[0].length;
  const body = lines.map((line) => (/^[ \t]*/.exec(line)[0].length >= indent ? line.slice(indent) : line)).join('\n');
  const parsed = withTree(chunk.path, body, callsInTree);
  const found = parsed ?? regexCalls(chunk.path, body.slice(body.indexOf('\n') + 1));
  return found.filter(({ name }) => name.length >= 2 && name !== chunk.name && !NOT_CALLS.has(name)).slice(0, MAX_CALLS);
}

// The calls of `body`, a piece of `path` that no parser reads, by the look of its lines.
function regexCalls(path, body) {
  let code = body.replace(NOT_CODE, blanked);
  if (HASH_COMMENT_LANGUAGES.has(languageOf(path))) code = code.replace(HASH_COMMENT, blanked);
  const names = new Set();
  for (const [, name] of code.matchAll(CALL)) names.add(name);
  return [...names].map((name) => ({ name, self: false }));
}

/**
 * How much of the query each chunk of `ids` holds: the share of the query's content `words`
 * ([{ word, terms }]) of which it holds a term, in [0, 1].
 */
function relevanceOf(index, ids, words) {
  const held = new Map([...ids].map((id) => [id, 0]));
  for (const { terms } of words) {
    const holders = new Set();
    for (const term of terms) index.forEachHolder(term, (id) => held.has(id) && holders.add(id));
    for (const id of holders) held.set(id, held.get(id) + 1 / words.length);
  }
  return held;
}

// Whether the character code `c` is white space between a name and its "(".
const isSpace = (c) => c === 32 || (c >= 9 && c <= 13);

// The lines (from 1) of `text` on which a call of `name` (the name as written, not part of a
// longer word, then "(") begins, in order: one pass, which counts lines only as far as the
// last call.
function callLines(text, name) {
  const lines = [];
  let line = 1;
  let counted = 0; // where the newlines have been counted up to
  for (let at = text.indexOf(name); at !== -1; at = text.indexOf(name, at + name.length)) {
    if (at > 0 && isWordChar(text.charCodeAt(at - 1))) continue;
    let after = at + name.length;
    while (after < text.length && isSpace(text.charCodeAt(after))) after++;
    if (text.charCodeAt(after) !== 40) continue;
    for (let newline = text.indexOf('\n', counted); newline !== -1 && newline < at; newline = text.indexOf('\n', newline + 1)) line++;
    counted = at;
    lines.push(line);
  }
  return lines;
}

/**
 * This share's neighbours of the `sources` ([{ path, start, name, calls }]: the top results,
 * each with the calls it makes, see callsOf) for a query of content `words` (see contentWords), of the
 * kind `type` and in files that `globs` take when given: for each source, { callees, callers }.
 * `callees` holds, for each called name defined here, { name, count: its definitions here,
 * found: the few nearest the source, each with its `near`ness (2 its file, 1 its directory, 0
 * elsewhere) }; `callers` the definitions most relevant to the query whose bodies call the
 * source. Each definition found is a chunk record with its `relevance` (see relevanceOf).
 * `holders`, when given, maps each name to its count of the chunks that hold it over every share
 * (see holdersOf); else this index's count decides what is too common to follow.
 */
function neighboursOf(index, textOf, { sources, words, type, globs = [], holders }) {
  // Names too common to follow (see MAX_HOLDERS, MAX_CALLERS), counted over every share when
  // the counts are given: one share's count would follow a name with more shares that it
  // leaves with fewer.
  const termOf = (name, most) => {
    const term = wholeTerm(name);
    if (term === undefined || (holders === undefined ? index.dfOf(term) : holders.get(name) ?? 0) > most) return undefined;
    return term;
  };
  const kinds = index.chunkKind.array;
  const include = compileGlobs(globs);
  // A definition that the search's filters take.
  const taken = (id) =>
    kinds[id] !== WINDOW && (type === undefined || index.chunk(id).kind === type) && (!include || include(index.files[index.chunkFile.array[id]].path));
  const wanted = new Set();
  const linked = sources.map((source) => {
    const own = index.idAt(source.path, source.start);
    // The type whose object a source calls on ("self.parse()"): its own, or the one it is.
    const ownType = own === -1 ? '' : CLASS_LIKE.has(index.chunk(own).kind) ? squash(source.name) : index.owners.at(own);
    const inside = (id) => own !== -1 && index.chunkFile.array[id] === index.chunkFile.array[own] && index.chunkStart.array[own] <= index.chunkStart.array[id] && index.chunkEnd.array[id] <= index.chunkEnd.array[own];
    const callees = source.calls.map(({ name, self }) => {
      const ids = [];
      const term = termOf(name, MAX_HOLDERS);
      // A call on the object itself is its type's method; none is a definition inside the source.
      const fits = (id) => index.names.at(id) === name && id !== own && !inside(id) && (!self || ownType === '' || index.owners.at(id) === ownType) && taken(id);
      if (term !== undefined) index.forEachHolder(term, (id) => fits(id) && ids.push(id));
      return { name, ids };
    });
    const callers = [];
    const term = source.name === '' ? undefined : termOf(source.name, MAX_CALLERS);
    if (term !== undefined) index.forEachHolder(term, (id) => id !== own && taken(id) && callers.push(id));
    for (const { ids } of callees) ids.forEach((id) => wanted.add(id));
    callers.forEach((id) => wanted.add(id));
    return { source, callees, callers };
  });
  const relevance = relevanceOf(index, wanted, words);
  const record = (id) => ({ ...index.chunk(id), relevance: relevance.get(id) });
  const byRelevance = (a, b) => relevance.get(b) - relevance.get(a) || index.compareIds(a, b);
  return linked.map(({ source, callees, callers }) => {
    const directory = source.path.slice(0, source.path.lastIndexOf('/') + 1);
    // Of a name defined in several places, those in the source's file and directory first.
    const nearness = (id) => {
      const path = index.files[index.chunkFile.array[id]].path;
      return path === source.path ? 2 : path.startsWith(directory) && !path.slice(directory.length).includes('/') ? 1 : 0;
    };
    const found = callees.filter(({ ids }) => ids.length > 0).map(({ name, ids }) => ({
      name,
      count: ids.length,
      found: ids
        .sort((a, b) => nearness(b) - nearness(a) || byRelevance(a, b))
        .slice(0, PER_SOURCE)
        .map((id) => ({ ...record(id), near: nearness(id) })),
    }));
    // Callers are the functions and methods that hold the source's name and whose text calls it,
    // most relevant first; of a caller and a definition inside it, the inner one. Every one is
    // looked at, cheaply by the look of its lines: a share that looked only at its most relevant
    // few would find other callers than one share holding every file, and the neighbours would
    // depend on the number of shares. Then, in that order, those whose body really calls it (as
    // callsOf reads calls: a declaration or a comment naming it is none) until enough are found.
    const seeming = [];
    const linesOfCalls = new Map(); // path -> the lines its calls begin on (a file may hold several callers)
    for (const id of callers.filter((id) => relevance.get(id) > 0 && CALLING_KINDS.has(index.chunk(id).kind)).sort(byRelevance)) {
      const chunk = record(id);
      if (!linesOfCalls.has(chunk.path)) linesOfCalls.set(chunk.path, callLines(textOf(chunk.path), source.name));
      if (linesOfCalls.get(chunk.path).some((line) => line >= chunk.start && line <= chunk.end)) seeming.push(chunk);
    }
    const encloses = (outer, inner) => outer !== inner && outer.start <= inner.start && inner.end <= outer.end;
    const ofFile = new Map();
    for (const chunk of seeming) ofFile.set(chunk.path, [...(ofFile.get(chunk.path) ?? []), chunk]);
    const callerRecords = [];
    const lineStarts = startsOf();
    for (const chunk of seeming.filter((c) => !ofFile.get(c.path).some((d) => encloses(c, d)))) {
      if (callerRecords.length === PER_SOURCE) break;
      if (callsOf(textOf, chunk, lineStarts).some(({ name }) => name === source.name)) callerRecords.push(chunk);
    }
    return { callees: found, callers: callerRecords };
  });
}

module.exports = { callsOf, neighboursOf };
