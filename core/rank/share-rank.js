'use strict';
// A worker's part of a ranked search: its best chunks with the lines to show.
const { compileGlobs } = require('../files/globs');
const { compilePattern } = require('../grep/pattern');
const { LineScanner, lineChecker } = require('../grep/lines');

const BODY_LINES = { full: 100, mid: 6, summary: 0 }; // lines shown after the first

// Lines `first` to `last` (from 1) of `text`, without splitting the whole file.
function linesOf(text, first, last) {
  let start = 0; // where line n begins, or -1 past the end
  for (let n = 1; n < first && start !== -1; n++) {
    const end = text.indexOf('\n', start);
    start = end === -1 ? -1 : end + 1;
  }
  const lines = [];
  for (let n = first; n <= last && start !== -1 && start <= text.length; n++) {
    const end = text.indexOf('\n', start);
    lines.push({ line: n, text: text.slice(start, end === -1 ? text.length : end).replace(/\r$/, '') });
    start = end === -1 ? -1 : end + 1;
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

/**
 * This share's best chunks for a ranked search ({ query, terms, global, k, type, globs,
 * pattern, fixedString, resolution, partial }) over `index` (a RankIndex), reading texts
 * through `textOf(path)`; `partial` ranks what an index still being built holds.
 */
function rankShare(index, textOf, { query, terms, global, k, type, globs, pattern, fixedString, resolution, partial }) {
  const include = compileGlobs(globs);
  const only = pattern === undefined ? null : chunksWithMatches(index, textOf, pattern, fixedString, include);
  const accept = (chunk) => (type === undefined || chunk.kind === type) && (!include || include(chunk.path));
  return index.rank({ query, terms, global, k, accept, only, partial }).map(({ id, score }) => {
    const chunk = index.chunk(id);
    const text = textOf(chunk.path);
    const last = Math.min(chunk.end, chunk.start + BODY_LINES[resolution]);
    const lines = linesOf(text, chunk.start, last);
    // The signature is the chunk's first line; a window's is its first line that is not blank.
    const first = lines.find((line) => chunk.kind !== 'window' || line.text.trim() !== '') ?? linesOf(text, chunk.start, chunk.end).find((line) => line.text.trim() !== '');
    return { ...chunk, signature: first?.text.trim() ?? '', score, lines };
  });
}

module.exports = { rankShare };
