'use strict';
// One share of the corpus: holds the text of the files given to it and searches them. Runs on
// a worker thread, so that loading and searching use every core.
const fs = require('fs');
const path = require('path');
const { parentPort, workerData } = require('worker_threads');

const { compileGlobs } = require('./glob');
const { compilePattern, grep } = require('./grep');
const { renderMatchLines } = require('./render-grep');

const root = workerData.root;
const maxFileSize = workerData.maxFileSize;
const files = new Map(); // relative path -> { path, text }
let sorted = null;

// Reads each file; returns the paths that are gone, too large or binary.
function load(paths) {
  const dropped = [];
  for (const rel of paths) {
    let bytes = null;
    try {
      bytes = fs.readFileSync(path.join(root, rel));
    } catch {}
    if (bytes === null || bytes.length > maxFileSize || bytes.includes(0)) {
      files.delete(rel);
      dropped.push(rel);
    } else {
      files.set(rel, { path: rel, text: bytes.toString('utf8') });
    }
  }
  sorted = null;
  return dropped;
}

// The matches of the search, file by file; with `renderColor` given (a text answer without
// context), each file's lines are rendered here too, in parallel with the other shares.
function search({ pattern, fixedString, globs, maxMatches, contextLines, renderColor }) {
  if (sorted === null) sorted = [...files.values()].sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  const regex = compilePattern(pattern, fixedString);
  const groups = grep(sorted, { regex, include: compileGlobs(globs), maxMatches, contextLines });
  if (renderColor !== undefined) {
    for (const group of groups) group.rendered = renderMatchLines(group, regex, renderColor);
  }
  return groups;
}

parentPort.on('message', (message) => {
  try {
    if (message.type === 'load') {
      parentPort.postMessage({ id: message.id, dropped: load(message.paths) });
    } else if (message.type === 'drop') {
      for (const rel of message.paths) files.delete(rel);
      sorted = null;
      parentPort.postMessage({ id: message.id });
    } else if (message.type === 'grep') {
      const groups = search(message.search);
      const buffers = groups.flatMap((group) => [group.lines.buffer, group.columns.buffer]);
      parentPort.postMessage({ id: message.id, groups }, buffers);
    }
  } catch (error) {
    parentPort.postMessage({ id: message.id, error: error.message });
  }
});
