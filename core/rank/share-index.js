'use strict';
// A worker's ranking index over its share, built at the first ranked search and kept in step
// with the files after that. Every change of a file (loaded, changed, dropped) only marks its
// path; the index catches up in slices before it answers, yielding between slices so that the
// worker's other requests (grep pages) are served meanwhile.
const { RankIndex } = require('./rank-index');

const SLICE_MS = 20;

class ShareIndex {
  /** `files` is the worker's map of relative path -> text, read as it is at each catch-up. */
  constructor(files) {
    this.files = files;
    this.index = null;
    this.indexed = new Map(); // path -> the text its chunks were made from
    this.pending = new Set(); // paths whose file changed since they were indexed
    this.catchingUp = null;
  }

  /** Notes that the file `rel` was loaded, changed or dropped. */
  changed(rel) {
    if (this.index === null) return;
    this.pending.add(rel);
    this.start(); // an index, once built, catches up with changes in the background
  }

  /** Takes `index`, made from `texts` (path -> text), as the index built so far. */
  restore(index, texts) {
    this.index = index;
    this.indexed = new Map(texts);
    this.pending.clear();
  }

  /** Whether the index holds every file as it is now. */
  get upToDate() {
    return this.index !== null && this.pending.size === 0 && this.catchingUp === null;
  }

  /** Starts building the index in the background (slices between other requests). */
  start() {
    if (this.index === null) {
      this.index = new RankIndex();
      for (const rel of this.files.keys()) this.pending.add(rel);
    }
    if (this.pending.size > 0) {
      this.catchingUp ??= this.catchUp().finally(() => {
        this.catchingUp = null;
      });
    }
    return this.catchingUp;
  }

  /** The index, up to date with the files. */
  async current() {
    await this.start();
    return this.index;
  }

  /** The index as far as it has come, without waiting; it goes on catching up. */
  available() {
    this.start();
    return this.index;
  }

  /** How far the index has come: { indexed, total } files. */
  progress() {
    const total = this.files.size;
    return { indexed: this.index === null ? 0 : Math.max(0, total - this.pending.size), total };
  }

  async catchUp() {
    // Begins on a later turn, so that a batch of changes is taken in together.
    await new Promise((resolve) => setImmediate(resolve));
    while (this.pending.size > 0) {
      const until = Date.now() + SLICE_MS;
      for (const rel of this.pending) {
        this.pending.delete(rel);
        this.reindex(rel);
        if (Date.now() >= until) break;
      }
      if (this.pending.size > 0) await new Promise((resolve) => setImmediate(resolve));
    }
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
