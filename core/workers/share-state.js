'use strict';
// One share of the project's files and the answers over it: its texts, signatures, index and
// saved cache, all held by the share that makeShare returns, so that a test can make one (or
// several) without a thread. Requests that wait (a ranked search while the index catches up)
// let the others run meanwhile.
const fs = require('fs');
const path = require('path');

const { VERDICT, holdsText, readAdmitted, sameIdentity } = require('../files/admission');
const { CacheRejected, SavedShare, saveShare } = require('./share-cache');
const { savedSets, shareFileName } = require('../files/cache-upkeep');
const { compileSearch, grepPage } = require('../grep/page');
const { ByteScan } = require('../grep/byte-scan');
const { signatureOf } = require('../grep/trigrams');
const { ShareIndex } = require('../rank/share-index');
const { callsOf, neighboursOf } = require('../rank/call-graph');
const { rankShare, renderChunks } = require('../rank/share-rank');
const { MESSAGE } = require('../protocol');
const { VectorStore } = require('../model/vector-store');
const { makeShareSemantic } = require('../model/share-semantic');

const TURN_PATIENCE_MS = 5_000; // how long a worker waits for the one before it to read its state

/**
 * A share of the files of `root`: the `share`-th of `shares`, saved to `cacheFile` (or never,
 * when null). With `readSavedAtStart`, it reads its saved state at once, in its turn among the
 * workers that `readers` (an Int32Array over shared memory) counts. Returns { handle(type,
 * payload): the answer to one request (see protocol.js), busy(): whether background work (an
 * index build, the read of saved texts) is under way }.
 */
function makeShare({ root, share, shares, cacheFile = null, readSavedAtStart = false, readers = null }) {
  const realRoot = fs.realpathSync(root);
  const files = new Map(); // relative path -> text
  const signatures = new Map(); // relative path -> the trigram signature of its text
  const known = new Map(); // relative path -> { verdict, size, mtimeMs, ctimeMs, ino }: what each read found
  let changedSinceSave = true;
  let indexWanted = false; // a ranked search is coming (see MESSAGE.WANT_INDEX)
  let textsRestored = Promise.resolve(null); // the background read of saved texts, when one runs
  let restoringTexts = false;
  const index = new ShareIndex(files);
  let sorted = null; // [{ path, text, signature }] by path, made again after a change
  let savedState = null; // the saved state being read since the start, until restore() takes it
  const vectors = new VectorStore(); // the chunks' vectors, made on demand (see model/)
  const semantic = makeShareSemantic(vectors);

  // The one way a text enters the share, with its signature when it was saved with it.
  function holdText(rel, text, signature = signatureOf(text)) {
    files.set(rel, text);
    signatures.set(rel, signature);
    sorted = null;
  }

  // The one way a file leaves the share, whether it was dropped or failed its admission.
  function forgetFile(rel) {
    const wasKnown = known.delete(rel);
    changedSinceSave ||= wasKnown;
    vectors.dropFile(rel);
    // A file known but not held yet (its saved text still being read back) leaves the index too.
    signatures.delete(rel);
    if (files.delete(rel) || wasKnown) {
      index.changed(rel);
      sorted = null;
    }
  }

  // Reads each file and keeps it when admitted; returns every file's verdict and stat.
  function load(paths) {
    const verdicts = new Uint8Array(paths.length);
    const sizes = new Float64Array(paths.length);
    const mtimes = new Float64Array(paths.length);
    const ctimes = new Float64Array(paths.length);
    const inos = new Float64Array(paths.length);
    paths.forEach((rel, i) => {
      const found = readAdmitted(root, realRoot, rel);
      verdicts[i] = found.verdict;
      sizes[i] = found.size;
      mtimes[i] = found.mtimeMs;
      ctimes[i] = found.ctimeMs;
      inos[i] = found.ino;
      const seen = { verdict: found.verdict, size: found.size, mtimeMs: found.mtimeMs, ctimeMs: found.ctimeMs, ino: found.ino };
      if (!holdsText(found.verdict)) {
        forgetFile(rel);
        // An unreadable file is tried again at the next start; any other verdict is kept.
        if (found.verdict !== VERDICT.UNREADABLE) {
          known.set(rel, seen);
          changedSinceSave = true;
        }
        return;
      }
      known.set(rel, seen);
      changedSinceSave = true;
      vectors.dropFile(rel);
      holdText(rel, found.text);
      index.changed(rel);
    });
    return { verdicts, sizes, mtimes, ctimes, inos };
  }

  // The saved state as it was written: { saved, was (what the files were), early (the read of
  // its index, begun when a ranked search is waiting, else null) }, or { error } when it cannot
  // be used. Otherwise the index is read later, when first needed.
  async function readSaved() {
    let saved = null;
    try {
      saved = new SavedShare(cacheFile, { share, shares, root });
      const state = readIndexEarly({ saved, was: saved.known(), early: null });
      // Read in this worker's turn when a ranked search is already waiting.
      await state.early?.catch(() => {});
      return state;
    } catch (error) {
      saved?.close();
      return { error };
    }
  }

  // Begins the read of the saved index of `state` (as readSaved() gives it) when a ranked search
  // is waiting and the read has not begun; a failure is met when the index is taken from it.
  function readIndexEarly(state) {
    if (indexWanted && state.error === undefined && state.early === null) {
      state.early = state.saved.index();
      state.early.catch(() => {});
    }
    return state;
  }

  // Runs `read` once the workers before this one have run theirs (`readers` counts them): read
  // together, the workers' saved states take the cores that the walk of the tree needs, and a
  // restart waits for the walk. A worker that does not come to its end in TURN_PATIENCE_MS is
  // waited for no longer.
  async function inTurn(readers, read) {
    for (;;) {
      const done = Atomics.load(readers, 0);
      if (done >= share) break;
      const { async, value } = Atomics.waitAsync(readers, 0, done, TURN_PATIENCE_MS);
      if (async && (await value) === 'timed-out') break;
    }
    try {
      return await read();
    } finally {
      Atomics.add(readers, 0, 1);
      Atomics.notify(readers, 0);
    }
  }

  // Takes back from the saved state every file whose stat is still the one given (paths, sizes,
  // mtimes, ctimes, inos: what the walker sees now); the others are left to be read. Replies as load()
  // does, with VERDICT.PENDING for a file to read, and says why nothing was taken when so. The
  // texts follow in the background (a grep waits for them, a ranked search does not); the index
  // is read when a ranked search or a change first needs it.
  async function restore({ paths, sizes, mtimes, ctimes, inos }) {
    const verdicts = new Uint8Array(paths.length);
    // Taken before the wait: a ranked search that comes meanwhile has the index read at the restore.
    const state = savedState ?? readSaved();
    savedState = null;
    const { saved, was, early, error } = await state;
    if (error !== undefined) {
      const adopted = error instanceof CacheRejected && error.missing ? await adoptOtherCount({ paths, sizes, mtimes, ctimes, inos }) : null;
      if (adopted !== null) return adopted;
      return { verdicts, sizes, mtimes, ctimes, inos, restored: 0, rejected: error instanceof CacheRejected ? error.message : `damaged (${error.message})` };
    }
    const now = new Map(paths.map((rel, i) => [rel, i]));
    const unchanged = new Set();
    for (const [rel, file] of was) {
      const i = now.get(rel);
      if (i === undefined || !sameIdentity(file, { size: sizes[i], mtimeMs: mtimes[i], ctimeMs: ctimes[i], ino: inos[i] })) continue;
      verdicts[i] = file.verdict;
      known.set(rel, file);
      unchanged.add(rel);
    }
    const changed = [...was.keys()].filter((rel) => !unchanged.has(rel));
    restoreVectors(saved, unchanged);
    // The saved file stays open for both readers, the texts' and the index's, until both are done.
    let readers = 2;
    const done = () => --readers === 0 && saved.close();
    index.restore({ read: () => early ?? saved.index(), done }, changed);
    // Begun once this reply is on its way: the first read of the texts' sections takes a while.
    restoringTexts = true;
    textsRestored = new Promise((resolve) => setImmediate(resolve))
      .then(() => restoreTexts(saved, unchanged, done))
      .finally(() => {
        restoringTexts = false;
      });
    changedSinceSave = changed.length > 0 || unchanged.size !== paths.length;
    return { verdicts, sizes, mtimes, ctimes, inos, restored: unchanged.size, rejected: null };
  }

  // Takes back the saved vectors of the files unchanged since; a damaged section gives none:
  // they are made again when asked for.
  function restoreVectors(saved, unchanged) {
    try {
      const snapshot = saved.vectors();
      if (snapshot !== null) vectors.restore(snapshot, (rel) => unchanged.has(rel));
    } catch {
      vectors.useModel(null, 0);
    }
  }

  // The newest complete set of share files in the cache saved by another number of workers:
  // { count, names }, or null.
  function otherCount() {
    const dir = path.dirname(cacheFile);
    let newest = null;
    for (const [count, names] of savedSets(dir)) {
      if (count === shares || names.length !== count) continue;
      let when;
      try {
        when = Math.max(...names.map((name) => fs.lstatSync(path.join(dir, name)).mtimeMs));
      } catch {
        continue; // removed meanwhile
      }
      if (newest === null || when > newest.when) newest = { count, names, when };
    }
    return newest;
  }

  // Takes from the cache saved by another number of workers (see otherCount) what it holds of
  // this share's files whose stat has not changed: their verdicts and texts. The index is built
  // from those texts as from files read. Replies as restore() does, or null when there is no
  // such cache. A saved file that proves damaged gives nothing: its files are read.
  async function adoptOtherCount({ paths, sizes, mtimes, ctimes, inos }) {
    const other = otherCount();
    if (other === null) return null;
    const verdicts = new Uint8Array(paths.length);
    const now = new Map(paths.map((rel, i) => [rel, i]));
    let restored = 0;
    for (let j = 0; j < other.count; j++) {
      const mine = new Map();
      const texts = [];
      let saved = null;
      try {
        saved = new SavedShare(path.join(path.dirname(cacheFile), shareFileName(j, other.count)), { share: j, shares: other.count, root });
        for (const [rel, file] of saved.known()) {
          const i = now.get(rel);
          if (i !== undefined && sameIdentity(file, { size: sizes[i], mtimeMs: mtimes[i], ctimeMs: ctimes[i], ino: inos[i] })) mine.set(rel, file);
        }
        await saved.readTexts((rel, text, signature) => texts.push([rel, text, signature]), (rel) => holdsText(mine.get(rel)?.verdict));
      } catch {
        continue;
      } finally {
        saved?.close();
      }
      for (const [rel, file] of mine) {
        verdicts[now.get(rel)] = file.verdict;
        known.set(rel, file);
      }
      for (const [rel, savedText, savedSignature] of texts) {
        const [text, signature] = soundText(rel, savedText, savedSignature);
        holdText(rel, text, signature);
        index.changed(rel);
      }
      restored += mine.size;
    }
    changedSinceSave = true;
    return { verdicts, sizes, mtimes, ctimes, inos, restored, rejected: null };
  }

  // A saved text (and its signature) as it is used. Saved as UTF-8, a byte that was not UTF-8
  // came back as U+FFFD: such a text is read again, and its signature made again from what was
  // read.
  function soundText(rel, text, signature) {
    if (!text.includes('\uFFFD')) return [text, signature];
    const read = readAdmitted(root, realRoot, rel).text;
    return read !== undefined && read !== text ? [read, undefined] : [text, signature];
  }

  // Reads the saved texts back; the unchanged ones become the share's files once the whole
  // section has proved sound. When it has not, those files are read from disk instead and the
  // index is built again. Calls `done` once it has read all it reads of `saved`.
  async function restoreTexts(saved, unchanged, done) {
    const texts = [];
    try {
      await saved.readTexts((rel, text, signature) => texts.push([rel, text, signature]));
      for (const [rel, savedText, savedSignature] of texts) {
        const [text, signature] = soundText(rel, savedText, savedSignature);
        // A file dropped or read again meanwhile keeps what happened to it since.
        const keep = unchanged.has(rel) && holdsText(known.get(rel)?.verdict) && !files.has(rel);
        if (keep) holdText(rel, text, signature);
        index.restoredText(rel, text, unchanged.has(rel));
      }
      sorted = null;
      index.finishRestore();
    } catch (error) {
      for (const rel of unchanged) {
        if (files.has(rel) || !holdsText(known.get(rel)?.verdict)) continue;
        const found = readAdmitted(root, realRoot, rel);
        if (holdsText(found.verdict)) holdText(rel, found.text);
      }
      sorted = null;
      index.failRestore();
      changedSinceSave = true;
      return `the saved texts were not used: ${error.message}`;
    } finally {
      done();
    }
    return null;
  }

  // Saves the share's state once its index is up to date; skipped when nothing changed since
  // the last save and `onlyIfChanged` is set.
  async function save({ onlyIfChanged }) {
    if (cacheFile === null || (onlyIfChanged && !changedSinceSave)) return { bytes: 0, skipped: true };
    await textsRestored;
    changedSinceSave = false;
    const header = { share, shares, root };
    const bytes = await withIndex({ forSave: true }, (current) => {
      const written = saveShare(cacheFile, header, known, current, files, signatures, vectors.snapshot());
      // What was just written is the index as it stands: its largest parts (or all of it, when
      // no search has asked for it) are read from the file from now on, and their memory let go.
      let saved = null;
      try {
        saved = new SavedShare(cacheFile, header);
        const reader = saved;
        if (index.putAway({ read: () => reader.index(), done: () => reader.close() })) saved = null;
        else current.leaveOnDisk(saved.onDisk());
      } catch {
        // A file that cannot be read back leaves the index in memory, as it was.
      } finally {
        saved?.close();
      }
      return written;
    });
    return { bytes, skipped: false };
  }

  // The text of `rel`: held, or (while saved texts are still being read back) read from disk.
  function textOf(rel) {
    return files.get(rel) ?? readAdmitted(root, realRoot, rel).text ?? '';
  }

  function sortedFiles() {
    if (sorted === null) {
      sorted = [...files].map(([path, text]) => ({ path, text, signature: signatures.get(path) }));
      sorted.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    }
    return sorted;
  }

  // What the share holds, in bytes, by part. A text takes a byte a character, or two once it
  // holds a character past Latin-1 (V8 keeps such a string in two-byte form).
  function memory() {
    let text = 0;
    for (const content of files.values()) text += content.length * (/[^\0-\xff]/.test(content) ? 2 : 1);
    let signatureBytes = 0;
    for (const { bits, apart } of signatures.values()) signatureBytes += bits.byteLength + (apart?.byteLength ?? 0);
    const parts = index.index === null ? { postings: 0, chunks: 0, terms: 0 } : index.index.memory();
    const { heapUsed, arrayBuffers } = process.memoryUsage();
    return { text, signatures: signatureBytes, ...parts, vectors: vectors.bytes(), heap: heapUsed + arrayBuffers };
  }

  // The memory in which this worker scans a text's bytes for a search's sieve.
  const byteScan = new ByteScan();

  // The last search compiled, kept for its next pages.
  let compiled = { key: null, search: null };
  function compiledSearch(search) {
    const key = JSON.stringify(search);
    if (compiled.key !== key) compiled = { key, search: compileSearch(search) };
    return compiled.search;
  }

  // Runs `use` on the index (as far as it has come with `partial`, else up to date), for a
  // search or, with `forSave`, for a save. A restored index whose postings on disk prove damaged
  // is built again, and `use` runs on the new one.
  async function withIndex({ partial = false, forSave = false }, use) {
    const get = () => (forSave ? index.upToDate() : partial ? index.available() : index.current());
    let current = index.index;
    try {
      current = await get();
      return use(current);
    } catch (error) {
      if (!(error instanceof CacheRejected)) throw error;
      changedSinceSave = true;
      await index.rebuild(current);
      return use(await get());
    }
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
        await textsRestored;
        return grepPage(sortedFiles(), compiledSearch(payload.search), payload.cursor, { ...payload, scan: byteScan });
      case MESSAGE.BUILD_INDEX:
        index.start();
        return {};
      case MESSAGE.WANT_INDEX:
        indexWanted = true;
        // Before the restore, the saved index is read with the rest of the saved state.
        if (savedState !== null) savedState = savedState.then(readIndexEarly);
        index.want();
        return {};
      case MESSAGE.INDEX_PROGRESS:
        return index.progress();
      case MESSAGE.MEMORY:
        await textsRestored;
        return memory();
      case MESSAGE.RANK_STATS:
        return withIndex({ partial: payload.partial }, (current) => current.stats(payload.terms));
      case MESSAGE.RANK: {
        // The regex filter reads every file; otherwise a text not yet restored is read from disk.
        if (payload.search.pattern !== undefined) await textsRestored;
        return withIndex({ partial: payload.partial }, (ranked) => rankShare(ranked, textOf, payload.search));
      }
      case MESSAGE.MODEL_LOAD:
        return semantic.load(payload.choice, payload.progress);
      case MESSAGE.COSINES: {
        const answer = await semantic.cosines(payload.query, payload.chunks, textOf);
        changedSinceSave ||= answer.embedded > 0;
        return answer;
      }
      case MESSAGE.RENDER:
        return { rendered: renderChunks(textOf, payload.chunks, payload.resolution) };
      case MESSAGE.CALLS:
        return callsOf(textOf, payload.chunk);
      case MESSAGE.NEIGHBOURS:
        return withIndex({}, (current) => neighboursOf(current, textOf, payload));
      default:
        throw new Error(`unknown request "${type}"`);
    }
  }

  // A share made for the server's first load reads its saved state at once, while the main
  // thread walks the tree: restore() then only compares what the walk found with it.
  if (readSavedAtStart) savedState = inTurn(readers, readSaved);

  return { handle, busy: () => restoringTexts || index.catchingUp !== null };
}

module.exports = { makeShare };
