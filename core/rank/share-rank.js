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
function chunksWithMatches(index, files, pattern, fixedString, include) {
  const regex = compilePattern(pattern, fixedString);
  const check = lineChecker(regex);
  const ids = new Set();
  for (const [path, text] of files) {
    if (include && !include(path)) continue;
    const chunkIds = index.byFile.get(path);
    if (chunkIds === undefined) continue;
    const scanner = new LineScanner(regex, check, text);
    while (scanner.next()) {
      let best = -1;
      for (const id of chunkIds) {
        const c = index.chunks[id];
        const inside = c.start <= scanner.line && scanner.line <= c.end;
        if (inside && (best === -1 || c.end - c.start < index.chunks[best].end - index.chunks[best].start)) best = id;
      }
      if (best !== -1) ids.add(best);
    }
  }
  return ids;
}

/**
 * This share's best chunks for a ranked search ({ query, terms, global, k, type, globs,
 * pattern, fixedString, resolution }) over `index` (a RankIndex) and `files` (path -> text).
 */
function rankShare(index, files, { query, terms, global, k, type, globs, pattern, fixedString, resolution }) {
  const include = compileGlobs(globs);
  const only = pattern === undefined ? null : chunksWithMatches(index, files, pattern, fixedString, include);
  const accept = (chunk) => (type === undefined || chunk.kind === type) && (!include || include(chunk.path));
  return index.rank({ query, terms, global, k, accept, only }).map(({ id, score }) => {
    const chunk = index.chunks[id];
    const last = Math.min(chunk.end, chunk.start + BODY_LINES[resolution]);
    return {
      path: chunk.path,
      start: chunk.start,
      end: chunk.end,
      kind: chunk.kind,
      name: chunk.name,
      signature: chunk.signature,
      score,
      lines: linesOf(files.get(chunk.path), chunk.start, last),
    };
  });
}

module.exports = { rankShare };
