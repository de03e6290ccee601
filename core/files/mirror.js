'use strict';
// Keeps the workers' shares equal to the tree: each scan's changes go to the shares that own
// the paths, and the verdicts of the files they read come back to the tree. Refreshes run one
// after the other, so that a search never overtakes the loading of a change an earlier search
// saw.
const { MESSAGE } = require('../protocol');
const { VERDICT } = require('./admission');

// What a share found of its file j, from a reply's arrays, as the tree keeps it.
const foundAt = (found, j) => ({ verdict: found.verdicts[j], size: found.sizes[j], mtimeMs: found.mtimes[j], ctimeMs: found.ctimes[j], ino: found.inos[j] });

const LOAD_BATCH = 2000; // paths per load request, so that other requests run in between

class Mirror {
  /** `restore`: whether the first load takes what the shares saved before reading files. */
  constructor(tree, pool, { restore = false } = {}) {
    this.tree = tree;
    this.pool = pool;
    this.restore = restore;
    this.updated = Promise.resolve();
    this.firstLoad = null; // { restored, read, rejected: [reasons] } once the first load is done
    this.loading = null; // { loaded, total, restoring, walking } while the first load runs
  }

  /**
   * How far the first load has come: { loaded, total } files, `walking` while the tree is
   * still being walked (total: the files found so far), `restoring` while saved state is being
   * taken back; null once it is done.
   */
  loadProgress() {
    return this.firstLoad === null ? this.loading ?? { loaded: 0, total: 0, restoring: false } : null;
  }

  /** Brings the shares up to date with the disk. */
  refresh() {
    // A refresh that failed (a worker stopped) does not stop the ones after it from running.
    this.updated = this.updated.catch(() => {}).then(async () => {
      // Two turns of the check phase enclose one full poll phase: every file event queued by
      // now has been delivered to the watchers.
      await new Promise((resolve) => setImmediate(resolve));
      await new Promise((resolve) => setImmediate(resolve));
      if (this.firstLoad !== null) return this.apply(this.tree.scan());
      // The first walk of a large tree takes seconds: it yields to other work (a search waiting
      // shows how many files it has found so far).
      const walking = (found) => (this.loading = { loaded: 0, total: found, restoring: false, walking: true });
      walking(0);
      return this.apply(await this.tree.scanInSlices({ onProgress: walking }));
    });
    return this.updated;
  }

  /** Loads again every file of share `i` (its worker was replaced). */
  reload(i) {
    const paths = this.tree.textFiles().filter((rel) => this.pool.owner(rel) === i);
    return this.load(i, paths, true);
  }

  async apply(changes) {
    const first = this.firstLoad === null;
    const { toLoad, toDrop } = changes.split();
    const byShare = (paths) => this.pool.shares.map((_, i) => paths.filter((rel) => this.pool.owner(rel) === i));
    const loads = byShare(toLoad);
    const drops = byShare(toDrop);
    const stats = { restored: 0, read: 0, rejected: [] };
    const restoring = first && this.restore;
    const progress = first ? (this.loading = { loaded: 0, total: toLoad.length, restoring }) : null;
    let restoresLeft = this.pool.shares.length;
    await Promise.all(
      this.pool.shares.map(async (_, i) => {
        if (drops[i].length > 0) await this.pool.request(i, MESSAGE.DROP, { paths: drops[i] });
        const toRead = restoring ? await this.restoreShare(i, loads[i], stats) : loads[i];
        if (progress) {
          progress.loaded += loads[i].length - toRead.length;
          if (restoring && --restoresLeft === 0) progress.restoring = false;
        }
        stats.read += toRead.length;
        await this.load(i, toRead, false, progress);
      }),
    );
    if (first) this.firstLoad = stats;
  }

  // Takes back what share `i` saved for the files `paths` whose stat has not changed; returns
  // the paths still to read.
  async restoreShare(i, paths, stats) {
    const files = paths.map((rel) => this.tree.files.get(rel));
    const found = await this.pool.request(i, MESSAGE.RESTORE, {
      paths,
      sizes: Float64Array.from(files, (file) => file.size),
      mtimes: Float64Array.from(files, (file) => file.mtimeMs),
      ctimes: Float64Array.from(files, (file) => file.ctimeMs),
      inos: Float64Array.from(files, (file) => file.ino),
    });
    if (found.rejected !== null) stats.rejected.push(`share ${i}: ${found.rejected}`);
    stats.restored += found.restored;
    const toRead = [];
    paths.forEach((rel, j) => {
      if (found.verdicts[j] === VERDICT.PENDING) toRead.push(rel);
      else this.tree.settle(rel, foundAt(found, j));
    });
    return toRead;
  }

  // Reads `paths` into share `i` in batches (`now`: ahead of queued requests), counting them
  // into `progress` ({ loaded }) when given.
  async load(i, paths, now, progress = null) {
    const batches = [];
    for (let at = 0; at < paths.length; at += LOAD_BATCH) batches.push(paths.slice(at, at + LOAD_BATCH));
    await Promise.all(
      batches.map(async (batch) => {
        const payload = { paths: batch };
        const found = await (now ? this.pool.requestNow(i, MESSAGE.LOAD, payload) : this.pool.request(i, MESSAGE.LOAD, payload));
        batch.forEach((rel, j) => this.tree.settle(rel, foundAt(found, j)));
        if (progress) progress.loaded += batch.length;
      }),
    );
  }
}

module.exports = { Mirror };
