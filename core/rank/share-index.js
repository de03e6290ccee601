'use strict';
// A worker's ranking index over its share, built in the background once the files are loaded
// (or taken back from the cache) and kept in step with the files after that. Every change of a
// file (loaded, changed, dropped) only marks its path; the index catches up in slices, yielding
// between slices so that the worker's other requests (grep pages) are served meanwhile.
const { RankIndex } = require('./rank-index');
const { grammarPending, loadGrammarsFor } = require('./syntax-chunks');

const SLICE_MS = 5; // short, so that a grep page waits little behind the build

class ShareIndex {
  /** `files` is the worker's map of relative path -> text, read as it is at each catch-up. */
  constructor(files) {
    this.files = files;
    this.index = null;
    this.indexed = new Map(); // path -> the text its chunks were made from
    this.pending = new Set(); // paths whose file changed since they were indexed
    this.catchingUp = null;
    this.restored = Promise.resolve(); // resolves once a restored index has its texts
    this.hidden = new Map(); // path -> ids of chunks taken out before their text was at hand
    // A saved index not read yet: { read, done, changed } (see restore()); and its read once begun.
    this.saved = null;
    this.loading = null;
    this.stale = new Map(); // path -> the saved text of a file changed since, until the index is read
    // Whether the index stays in memory after a save: one built here, or asked for by a search.
    this.wanted = false;
  }

  /** Notes that the file `rel` was loaded, changed or dropped. */
  changed(rel) {
    if (this.index === null && this.saved === null) return;
    this.pending.add(rel);
    this.start(); // an index, once built, catches up with changes in the background
  }

  /**
   * Takes a saved index as the index so far, to be read when a search first needs it or a
   * change must be taken into it: a server used only for grep never holds it. `saved`: { read
   * (resolves to the RankIndex), done (called once the index has been read or given up) }.
   * The chunks of the files in `changed` (changed or gone since the save) are taken out of it
   * as it is read. Until finishRestore() or failRestore(), the index catches up with nothing.
   */
  restore(saved, changed) {
    this.index = null;
    this.saved = { ...saved, changed: new Set(changed) };
    this.loading = null;
    this.indexed = new Map();
    this.pending.clear();
    this.restored = new Promise((resolve) => {
      this.endRestore = resolve;
    });
    if (this.wanted) this.want();
  }

  /** Ranked searches are coming: a saved index is read now (or as soon as it is restored). */
  want() {
    this.wanted = true;
    // A failure is met again by the search that awaits the read.
    this.load().catch(() => {});
  }

  /**
   * The saved text of `rel` has been read back; `unchanged`: its chunks in the index were made
   * from it and are still there.
   */
  restoredText(rel, text, unchanged) {
    const ids = this.hidden.get(rel);
    if (ids !== undefined) {
      this.index.forgetTerms(rel, text, ids);
      this.hidden.delete(rel);
    } else if (this.saved?.changed.has(rel)) {
      this.stale.set(rel, text);
    }
    if (unchanged) this.indexed.set(rel, text);
  }

  // Reads the saved index, when one waits to be read; resolves once it is the index. One that
  // cannot be read is built again from the files, once their texts are all back.
  load() {
    if (this.saved === null) return Promise.resolve();
    this.loading ??= this.readSaved(this.saved);
    return this.loading;
  }

  async readSaved(saved) {
    let index = null;
    try {
      index = await saved.read();
    } catch {
      index = null;
    }
    // Given up meanwhile (the saved texts proved damaged): the index is built afresh already.
    if (this.saved !== saved) {
      index?.close();
      return;
    }
    if (index === null) {
      await this.restored;
      if (this.saved === saved) this.failRestore();
      return;
    }
    this.saved = null;
    this.loading = null;
    saved.done();
    this.index = index;
    for (const rel of saved.changed) {
      const ids = index.hideFile(rel);
      if (ids === undefined) continue;
      const text = this.stale.get(rel);
      if (text === undefined) this.hidden.set(rel, ids);
      else index.forgetTerms(rel, text, ids);
    }
    this.stale.clear();
  }

  /** Every saved text has been read back: the index may catch up again. */
  finishRestore() {
    this.endRestore?.();
  }

  /** The saved texts could not be trusted: the index is built again from the files. */
  failRestore() {
    this.saved?.done();
    this.saved = null;
    this.loading = null;
    this.stale.clear();
    this.index?.close();
    this.index = null;
    this.indexed.clear();
    this.hidden.clear();
    this.pending.clear();
    this.endRestore?.();
    this.start();
  }

  /**
   * The index `damaged` proved damaged when it was read (its postings left on disk): it is
   * built again from the files, once the restore of their texts is over. Resolves then.
   */
  async rebuild(damaged) {
    await this.restored;
    if (this.index === damaged) this.failRestore();
  }

  /** Starts building the index in the background (slices between other requests). */
  start() {
    // A saved index waits to be read until a search or a change needs it.
    if (this.index === null && this.saved === null) this.buildAfresh();
    if (this.pending.size > 0) {
      this.catchingUp ??= this.catchUp().finally(() => {
        this.catchingUp = null;
      });
    }
    return this.catchingUp;
  }

  /** The index, up to date with the files, for a search. */
  current() {
    this.wanted = true;
    return this.upToDate();
  }

  /** The index, up to date with the files. */
  async upToDate() {
    await this.load();
    await this.start();
    return this.index;
  }

  /**
   * The index as far as it has come, for a search, without waiting for it to catch up (only
   * for a saved one to be read); it goes on catching up.
   */
  async available() {
    this.wanted = true;
    await this.load();
    this.start();
    return this.index;
  }

  /** How far the index has come: { indexed, total } files. */
  progress() {
    const total = this.files.size;
    const held = this.index !== null || this.saved !== null;
    return { indexed: held ? Math.max(0, total - this.pending.size) : 0, total };
  }

  /**
   * The index has just been saved as it stands, with `saved` ({ read, done }, as for restore())
   * to read it back: one read only to take changes in and save them goes back to the file, read
   * again when a search needs it. Returns whether it did (`saved` is then the index's to close).
   */
  putAway(saved) {
    if (this.wanted || this.index === null || this.pending.size > 0 || this.catchingUp !== null || this.hidden.size > 0) return false;
    this.index.close();
    this.index = null;
    this.saved = { ...saved, changed: new Set() };
    this.loading = null;
    return true;
  }

  // A new, empty index, with every file to add and room made for their postings.
  buildAfresh() {
    this.wanted = true;
    this.index = new RankIndex();
    let chars = 0;
    for (const [rel, text] of this.files) {
      this.pending.add(rel);
      chars += text.length;
    }
    this.index.reserve(chars);
  }

  async catchUp() {
    // A restored index is read first, and needs the texts its chunks were made from; then it
    // begins on a later turn, so that a batch of changes is taken in together.
    await this.load();
    await this.restored;
    await new Promise((resolve) => setImmediate(resolve));
    // A restore that failed: built again from every file.
    if (this.index === null) this.buildAfresh();
    while (this.pending.size > 0) {
      const until = Date.now() + SLICE_MS;
      for (const rel of this.pending) {
        // The parser of a language met for the first time is loaded before its file is read.
        if (grammarPending(rel)) await loadGrammarsFor([rel]);
        this.pending.delete(rel);
        this.reindex(rel);
        if (Date.now() >= until) break;
      }
      if (this.pending.size > 0) await new Promise((resolve) => setImmediate(resolve));
    }
    // The postings added are merged into place now, as part of the build, rather than by the
    // first search that comes after it.
    this.index.settle();
  }

  // The one way a file's chunks change: the old ones go, the current text's come in.
  reindex(rel) {
    const previous = this.indexed.get(rel);
    if (previous !== undefined) {
      this.index.removeFile(rel, previous);
      this.indexed.delete(rel);
    }
    const text = this.files.get(rel);
    if (text !== undefined) {
      this.index.addFile(rel, text);
      this.indexed.set(rel, text);
    }
  }
}

module.exports = { ShareIndex };
