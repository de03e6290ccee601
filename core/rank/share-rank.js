'use strict';
// A worker's part of a ranked search: its best chunks with the lines to show.
const { compileGlobs } = require('../files/globs');
const { compilePattern } = require('../grep/pattern');
const { LineScanner, lineChecker } = require('../grep/lines');
const { MAX_DOC_LINES } = require('./chunker');
const { evidenceOf, LINES_READ_AFTER } = require('./evidence');

const BODY_LINES = { full: 100, mid: 6, summary: 0 }; // lines shown after the first
// Lines shown of the comment above a definition: often it says just what was asked (what the
// function does, its arguments); mid shows its beginning, the summary none of it.
const DOC_LINES = { full: MAX_DOC_LINES, mid: 3, summary: 0 };

// Where each line of `text` begins (a text that ends in a newline has an empty last line).
function lineStartsOf(text) {
  const starts = [0];
  for (let end = text.indexOf('\n'); end !== -1; end = text.indexOf('\n', end + 1)) starts.push(end + 1);
  return starts;
}

// Lines `first` to `last` (from 1) of `text`, whose lines begin at `starts`.
function linesOf(text, starts, first, last) {
  const lines = [];
  for (let n = Math.max(1, first); n <= last && n <= starts.length; n++) {
    const end = n < starts.length ? starts[n] - 1 : text.length;
    lines.push({ line: n, text: text.slice(starts[n - 1], end).replace(/\r$/, '') });
  }
  return lines;
}

// The ids of the innermost chunks that hold a line matching `pattern`.
function chunksWithMatches(index, textOf, pattern, fixedString, include) {
  const regex = compilePattern(pattern, fixedString);
  const check = lineChecker(regex);
  const ids = new Set();
  for (const path of index.byFile.keys()) {
    const text = textOf(path);
    if (include && !include(path)) continue;
    const chunkIds = index.byFile.get(path);
    if (chunkIds === undefined) continue;
    const scanner = new LineScanner(regex, check, text);
    const starts = index.chunkStart.array;
    const ends = index.chunkEnd.array;
    while (scanner.next()) {
      let best = -1;
      for (const id of chunkIds) {
        const inside = starts[id] <= scanner.line && scanner.line <= ends[id];
        if (inside && (best === -1 || ends[id] - starts[id] < ends[best] - starts[best])) best = id;
      }
      if (best !== -1) ids.add(best);
    }
  }
  return ids;
}

// Line n (from 1) of the lines around a chunk that its evidence reads: the doc comment above,
// and the first lines of its body.
function linesAround(text, starts, chunk) {
  const first = Math.max(1, chunk.start - MAX_DOC_LINES);
  const around = linesOf(text, starts, first, Math.min(chunk.end, chunk.start + LINES_READ_AFTER));
  return (n) => around[n - first]?.text;
}

/**
 * This share's best chunks for a ranked search ({ query, terms, weights, global, k, type,
 * globs, pattern, fixedString, partial, evidence, explain, scoring }) over `index` (a
 * RankIndex), reading texts through `textOf(path)`; `partial` ranks what an index still being
 * built holds. `evidence` ({ words }), when given, adds each result's evidence for a
 * reranking; `explain`, its signals and stage (see signals.js); `scoring`, when given, weighs
 * the first stage's features instead of the fitted weights (a test's).
 * Returns { results: [{ path, start, end, kind, name, score, evidence?, signals?, stage? }],
 * evidenceMs }; the lines to show are read once the order is known (renderChunks).
 */
function rankShare(index, textOf, { query, terms, weights, global, k, type, globs, pattern, fixedString, partial, evidence, explain = false, scoring }) {
  const include = compileGlobs(globs);
  const only = pattern === undefined ? null : chunksWithMatches(index, textOf, pattern, fixedString, include);
  const accept = (chunk) => (type === undefined || chunk.kind === type) && (!include || include(chunk.path));
  const ranked = index.rank({ query, terms, weights, global, k, accept, only, partial, explain, scoring }).map(({ id, score, signals }) => ({
    id,
    // With explain, what made the score, and the stage that placed the result (this one).
    scored: signals === undefined ? { score } : { score, signals, stage: 'lexical' },
  }));
  if (!evidence) return { results: ranked.map(({ id, scored }) => ({ ...index.chunk(id), ...scored })), evidenceMs: 0 };
  const began = performance.now();
  const lineStarts = startsOf();
  const results = ranked.map(({ id, scored }) => {
    const chunk = index.chunk(id);
    const text = textOf(chunk.path);
    const around = linesAround(text, lineStarts(chunk.path, text), chunk);
    // The type a method belongs to goes with its evidence (read by the reranking, not shown).
    return { ...chunk, ...scored, evidence: { ...evidenceOf(chunk, around, evidence.words), owner: index.owners.at(id) } };
  });
  return { results, evidenceMs: performance.now() - began };
}

// Where the lines of each file begin, found once for the files that several chunks share.
function startsOf() {
  const byPath = new Map();
  return (path, text) => {
    let starts = byPath.get(path);
    if (starts === undefined) byPath.set(path, (starts = lineStartsOf(text)));
    return starts;
  };
}

/**
 * The lines to show of each of `chunks` ({ path, start, end, kind, docStart }) at `resolution`
 * (full, mid or summary), their texts read through `textOf(path)`: [{ signature, lines: [{
 * line, text }], doc: the first lines of the comment above it (same form), docHidden: how many
 * more that comment has }].
 */
function renderChunks(textOf, chunks, resolution) {
  const lineStarts = startsOf();
  return chunks.map((chunk) => {
    const text = textOf(chunk.path);
    const starts = lineStarts(chunk.path, text);
    const lines = linesOf(text, starts, chunk.start, Math.min(chunk.end, chunk.start + BODY_LINES[resolution]));
    // The signature is the chunk's first line; a window's is its first line that is not blank.
    const first = lines.find((line) => chunk.kind !== 'window' || line.text.trim() !== '') ?? linesOf(text, starts, chunk.start, chunk.end).find((line) => line.text.trim() !== '');
    const docLines = Math.max(0, chunk.start - (chunk.docStart ?? chunk.start));
    const shown = Math.min(docLines, DOC_LINES[resolution]);
    const doc = shown === 0 ? [] : linesOf(text, starts, chunk.start - docLines, chunk.start - docLines + shown - 1);
    return { signature: first?.text.trim() ?? '', lines, doc, docHidden: docLines - shown };
  });
}

module.exports = { rankShare, renderChunks, linesOf, lineStartsOf, startsOf };
