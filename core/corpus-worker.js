'use strict';
// One share of the corpus: holds the text of the files given to it and searches them. Runs on
// a worker thread, so that loading and searching use every core.
const fs = require('fs');
const path = require('path');
const { parentPort, workerData } = require('worker_threads');

const { compileGlobs } = require('./glob');
const { compilePattern, comparePaths, grep, lineChecker, matchLines } = require('./grep');
const { RankIndex } = require('./rank-index');
const { renderMatchLines } = require('./render-grep');

const root = workerData.root;
const maxFileSize = workerData.maxFileSize;
const files = new Map(); // relative path -> { path, text }
let sorted = null;
let index = null; // built at the first ranked search, then kept up to date

function rankIndex() {
  if (index === null) {
    index = new RankIndex();
    for (const file of files.values()) index.addFile(file.path, file.text);
  }
  return index;
}

// Reads each file; returns the paths that are gone, too large or binary.
function load(paths) {
  const dropped = [];
  for (const rel of paths) {
    let bytes = null;
    try {
      bytes = fs.readFileSync(path.join(root, rel));
    } catch {}
    const previous = files.get(rel)?.text;
    if (bytes === null || bytes.length > maxFileSize || bytes.includes(0)) {
      files.delete(rel);
      if (previous !== undefined) index?.removeFile(rel, previous);
      dropped.push(rel);
    } else {
      const text = bytes.toString('utf8');
      files.set(rel, { path: rel, text });
      index?.addFile(rel, text, previous);
    }
  }
  sorted = null;
  return dropped;
}

// The matches of the search, file by file; with `renderColor` given (a text answer without
// context), each file's lines are rendered here too, in parallel with the other shares.
function search({ pattern, fixedString, globs, maxMatches, contextLines, renderColor }) {
  if (sorted === null) sorted = [...files.values()].sort(comparePaths);
  const regex = compilePattern(pattern, fixedString);
  const groups = grep(sorted, { regex, include: compileGlobs(globs), maxMatches, contextLines });
  if (renderColor !== undefined) {
    // The rendered lines replace the raw ones, which would only cross the thread twice.
    for (const group of groups) {
      group.rendered = renderMatchLines(group, regex, renderColor);
      group.text = '';
    }
  }
  return groups;
}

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

const BODY_LINES = { full: 100, mid: 6, summary: 0 }; // lines shown after the first

// The ids of the innermost chunks that hold a line matching `pattern`.
function chunksWithMatches(ix, pattern, fixedString, include) {
  const regex = compilePattern(pattern, fixedString);
  const check = lineChecker(regex);
  const ids = new Set();
  for (const file of files.values()) {
    if (include && !include(file.path)) continue;
    const hits = matchLines(regex, file.text, check);
    if (hits.length === 0) continue;
    const chunkIds = ix.byFile.get(file.path) ?? [];
    for (const hit of hits) {
      let best = -1;
      for (const id of chunkIds) {
        const c = ix.chunks[id];
        if (c.start <= hit.line && hit.line <= c.end && (best === -1 || c.end - c.start < ix.chunks[best].end - ix.chunks[best].start)) best = id;
      }
      if (best !== -1) ids.add(best);
    }
  }
  return ids;
}

// This share's best chunks for a ranked search, with their text at the resolution asked for.
function rank({ query, terms, global, k, type, globs, pattern, fixedString, resolution }) {
  const ix = rankIndex();
  const include = compileGlobs(globs);
  const only = pattern === undefined ? null : chunksWithMatches(ix, pattern, fixedString, include);
  const accept = (chunk) => (type === undefined || chunk.kind === type) && (!include || include(chunk.path));
  return ix.rank({ query, terms, global, k, accept, only }).map(({ id, score }) => {
    const chunk = ix.chunks[id];
    const last = Math.min(chunk.end, chunk.start + BODY_LINES[resolution]);
    const shown = linesOf(files.get(chunk.path).text, chunk.start, last);
    return {
      path: chunk.path,
      start: chunk.start,
      end: chunk.end,
      kind: chunk.kind,
      name: chunk.name,
      signature: chunk.signature,
      score,
      lines: shown,
    };
  });
}

parentPort.on('message', (message) => {
  try {
    if (message.type === 'load') {
      parentPort.postMessage({ id: message.id, dropped: load(message.paths) });
    } else if (message.type === 'drop') {
      for (const rel of message.paths) {
        const previous = files.get(rel)?.text;
        files.delete(rel);
        if (previous !== undefined) index?.removeFile(rel, previous);
      }
      sorted = null;
      parentPort.postMessage({ id: message.id });
    } else if (message.type === 'rankStats') {
      parentPort.postMessage({ id: message.id, ...rankIndex().stats(message.terms) });
    } else if (message.type === 'rank') {
      parentPort.postMessage({ id: message.id, results: rank(message.search) });
    } else if (message.type === 'grep') {
      const groups = search(message.search);
      const buffers = groups.flatMap((group) => [group.lines.buffer, group.columns.buffer]);
      parentPort.postMessage({ id: message.id, groups }, buffers);
    }
  } catch (error) {
    parentPort.postMessage({ id: message.id, error: error.message });
  }
});
