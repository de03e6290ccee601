'use strict';
// A search worker: holds the text of one share of the project's files and answers the main
// thread's requests over it (see protocol.js). Requests that wait (a ranked search while the
// index catches up) let the others run meanwhile.
const fs = require('fs');
const { parentPort, workerData } = require('worker_threads');

const { VERDICT, readAdmitted } = require('../files/admission');
const { CacheRejected, loadShare, saveShare } = require('./share-cache');
const { compileSearch, grepPage } = require('../grep/page');
const { ShareIndex } = require('../rank/share-index');
const { rankShare } = require('../rank/share-rank');
const { MESSAGE, reply, failure, transferList } = require('./protocol');

const { root, share, shares, cacheFile } = workerData;
const realRoot = fs.realpathSync(root);
const files = new Map(); // relative path -> text
const known = new Map(); // relative path -> { verdict, size, mtimeMs, ino }: what each read found
let changedSinceSave = true;
const index = new ShareIndex(files);
let sorted = null; // [{ path, text }] by path, made again after a change

// The one way a file leaves the share, whether it was dropped or failed its admission.
function forgetFile(rel) {
  changedSinceSave ||= known.delete(rel);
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
      if (found.verdict !== VERDICT.UNREADABLE) known.set(rel, { verdict: found.verdict, size: found.size, mtimeMs: found.mtimeMs, ino: found.ino });
      return;
    }
    known.set(rel, { verdict: found.verdict, size: found.size, mtimeMs: found.mtimeMs, ino: found.ino });
    changedSinceSave = true;
    files.set(rel, found.text);
    index.changed(rel);
    sorted = null;
  });
  return { verdicts, sizes, mtimes, inos };
}

// Takes back from the saved state every file whose stat is still the one given (paths, sizes,
// mtimes, inos: what the walker sees now); the others are left to be read. Replies as load()
// does, with VERDICT.PENDING for a file to read, and says why nothing was taken when so.
function restore({ paths, sizes, mtimes, inos }) {
  const verdicts = new Uint8Array(paths.length);
  let saved;
  try {
    saved = loadShare(cacheFile, { share, shares, root });
  } catch (error) {
    return { verdicts, sizes, mtimes, inos, restored: 0, rejected: error instanceof CacheRejected ? error.message : `damaged (${error.message})` };
  }
  const now = new Map(paths.map((rel, i) => [rel, i]));
  let restored = 0;
  for (const [rel, was] of saved.known) {
    const i = now.get(rel);
    if (i === undefined || sizes[i] !== was.size || mtimes[i] !== was.mtimeMs || inos[i] !== was.ino) continue;
    verdicts[i] = was.verdict;
    known.set(rel, was);
    if (was.verdict === VERDICT.TEXT) files.set(rel, saved.texts.get(rel));
    restored++;
  }
  sorted = null;
  if (saved.index !== null) {
    index.restore(saved.index, saved.texts);
    // What changed since the save leaves the index; what is read again comes back to it.
    for (const rel of saved.texts.keys()) if (!files.has(rel)) index.changed(rel);
  }
  changedSinceSave = restored !== saved.known.size || restored !== paths.length;
  return { verdicts, sizes, mtimes, inos, restored, rejected: null };
}

// Saves the share's state once its index is up to date; skipped when nothing changed since
// the last save and `onlyIfChanged` is set.
async function save({ onlyIfChanged }) {
  if (cacheFile === null || (onlyIfChanged && !changedSinceSave)) return { bytes: 0, skipped: true };
  const current = await index.current();
  changedSinceSave = false;
  const bytes = saveShare(cacheFile, { share, shares, root }, known, files, current);
  return { bytes, skipped: false };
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
    case MESSAGE.RESTORE:
      return restore(payload);
    case MESSAGE.SAVE:
      return save(payload);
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
