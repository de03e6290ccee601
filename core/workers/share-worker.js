'use strict';
// A search worker: holds the text of one share of the project's files and answers the main
// thread's requests over it (see protocol.js). Requests that wait (a ranked search while the
// index catches up) let the others run meanwhile.
const fs = require('fs');
const { parentPort, workerData } = require('worker_threads');

const { VERDICT, readAdmitted } = require('../files/admission');
const { compileSearch, grepPage } = require('../grep/page');
const { ShareIndex } = require('../rank/share-index');
const { rankShare } = require('../rank/share-rank');
const { MESSAGE, reply, failure, transferList } = require('./protocol');

const root = workerData.root;
const realRoot = fs.realpathSync(root);
const files = new Map(); // relative path -> text
const index = new ShareIndex(files);
let sorted = null; // [{ path, text }] by path, made again after a change

// The one way a file leaves the share, whether it was dropped or failed its admission.
function forgetFile(rel) {
  if (files.delete(rel)) {
    index.changed(rel);
    sorted = null;
  }
}

// Reads each file and keeps it when admitted; returns every file's verdict and stat.
function load(paths) {
  const verdicts = new Uint8Array(paths.length);
  const sizes = new Float64Array(paths.length);
  const mtimes = new Float64Array(paths.length);
  const inos = new Float64Array(paths.length);
  paths.forEach((rel, i) => {
    const found = readAdmitted(root, realRoot, rel);
    verdicts[i] = found.verdict;
    sizes[i] = found.size;
    mtimes[i] = found.mtimeMs;
    inos[i] = found.ino;
    if (found.verdict !== VERDICT.TEXT) {
      forgetFile(rel);
      return;
    }
    files.set(rel, found.text);
    index.changed(rel);
    sorted = null;
  });
  return { verdicts, sizes, mtimes, inos };
}

function sortedFiles() {
  if (sorted === null) {
    sorted = [...files].map(([path, text]) => ({ path, text }));
    sorted.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  }
  return sorted;
}

// The last search compiled, kept for its next pages.
let compiled = { key: null, search: null };
function compiledSearch(search) {
  const key = JSON.stringify(search);
  if (compiled.key !== key) compiled = { key, search: compileSearch(search) };
  return compiled.search;
}

async function handle(type, payload) {
  switch (type) {
    case MESSAGE.LOAD:
      return load(payload.paths);
    case MESSAGE.DROP:
      payload.paths.forEach(forgetFile);
      return {};
    case MESSAGE.GREP_PAGE:
      return grepPage(sortedFiles(), compiledSearch(payload.search), payload.cursor, payload);
    case MESSAGE.BUILD_INDEX:
      index.start();
      return {};
    case MESSAGE.INDEX_PROGRESS:
      return index.progress();
    case MESSAGE.RANK_STATS:
      return (payload.partial ? index.available() : await index.current()).stats(payload.terms);
    case MESSAGE.RANK:
      return { results: rankShare(payload.partial ? index.available() : await index.current(), files, payload.search) };
    default:
      throw new Error(`unknown request "${type}"`);
  }
}

parentPort.on('message', async ({ id, type, payload }) => {
  try {
    const result = await handle(type, payload);
    parentPort.postMessage(reply(id, result), transferList(result));
  } catch (error) {
    parentPort.postMessage(failure(id, error));
  }
});
