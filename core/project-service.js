'use strict';
// The project as the searches see it: its tree, the workers holding its files, the mirror that
// keeps them equal, the ranking index built in the background once the files are in, and the
// cache that keeps both across restarts. The server asks it for fresh files, for the index's
// progress, and to save before it stops.
const fs = require('fs');

const { boundCaches, markUsed, removeStaleTemporaries, removeSuperseded } = require('./files/cache-upkeep');
const { Mirror } = require('./files/mirror');
const { FileTree } = require('./files/tree');
const { indexProgress } = require('./search/ranked');
const { MESSAGE } = require('./protocol');
const { Pool } = require('./workers/pool');

const PROGRESS_POLL_MS = 250;

const mib = (bytes) => `${Math.round(bytes / (1 << 20))} MiB`;

class ProjectService {
  /**
   * `root`; `log`; `workers`: how many search threads; `watch`: false to read every directory
   * again at each refresh; `cacheDir`: where the shares save their state (null: nowhere);
   * `cacheLimit`: the bytes that the folders of all projects' caches (cacheDir's parent) may
   * take, null for no bound; `buildAtLoad`: false to build the index only when a ranked search
   * first asks.
   */
  constructor({ root, log, workers, watch, cacheDir, cacheLimit = null, buildAtLoad }) {
    this.log = log;
    this.cacheDir = cacheDir;
    this.cacheLimit = cacheLimit;
    this.buildAtLoad = buildAtLoad;
    this.closed = false;
    this.settled = Promise.resolve();
    this.indexWanted = false;
    this.unwatchedNoted = 0; // the directories without a watch last logged
    this.tree = new FileTree(root, { watch });
    // A replaced worker gets its files back, then builds its index again.
    const reload = (i) => this.mirror.reload(i).then(() => this.pool.requestNow(i, MESSAGE.BUILD_INDEX, {}));
    this.pool = new Pool(root, { size: workers, log, onRestart: reload, cacheDir, readSavedAtStart: cacheDir !== null });
    this.mirror = new Mirror(this.tree, this.pool, { restore: cacheDir !== null });
  }

  /**
   * Loads the files (from the cache where it can), then builds the index in the background.
   * `settled` resolves once that work (the build and the save after it included) is over.
   */
  start() {
    const began = Date.now();
    if (this.cacheDir !== null) {
      markUsed(this.cacheDir);
      // Left by a save that was killed midway.
      const stale = removeStaleTemporaries(this.cacheDir);
      if (stale.files > 0) this.log.info(`removed ${stale.files} temporary files of an unfinished save (${mib(stale.bytes)})`);
    }
    this.settled = this.mirror.refresh().then(
      () => {
        const { text, binary, tooLarge, unreadable, other, unreadableDirs } = this.tree.counts();
        const { restored, read, rejected } = this.mirror.firstLoad;
        this.log.info(
          `loaded ${text} files in ${Date.now() - began} ms (${restored} taken from the cache, ${read} read; left out: ${binary} binary, ${tooLarge} too large, ${unreadable} unreadable, ${other} other; ${unreadableDirs} directories unreadable)`,
        );
        for (const reason of rejected) this.log.info(`cache not used: ${reason}`);
        this.noteWatches();
        // Built at once, so that a first question rarely waits for it.
        if (!this.buildAtLoad) return null;
        const building = Date.now();
        return this.buildIndex()
          .then(() => this.waitForIndex())
          .then(() => {
            this.log.info(`ranking index built in ${Date.now() - building} ms`);
            // Once saved, the index's largest parts are read from the cache file: memory is
            // logged before and after.
            return this.logMemory('built');
          })
          .then(
            () =>
              this.save(true).then(
                (bytes) => bytes > 0 && this.logMemory('saved'),
                (error) => this.log.error('saving the cache failed', error),
              ),
            (error) => this.log.error('building the ranking index failed', error),
          );
      },
      (error) => this.log.error('the first load failed', error),
    );
  }

  /** Brings the workers' files up to date with the disk. */
  async refresh() {
    await this.mirror.refresh();
    this.noteWatches();
  }

  // Says how many directories are not watched, whenever that number has grown.
  noteWatches() {
    const unwatched = this.tree.unwatched();
    if (unwatched <= this.unwatchedNoted) return;
    this.unwatchedNoted = unwatched;
    this.log.info(
      `${unwatched} of ${this.tree.dirs.size} directories are not watched: the system's limit of watches (fs.inotify.max_user_watches) was reached; changes there are found by reading them again before each search`,
    );
  }

  /** How far the first load has come ({ loaded, total } files), or null once it is done. */
  loadProgress() {
    return this.mirror.loadProgress();
  }

  /** How many files the tree has with each verdict (see FileTree.counts). */
  counts() {
    return this.tree.counts();
  }

  /**
   * Says once to every share that ranked searches are coming: a saved index (left on disk until
   * one is) is read at once, during the first load when it is still going on.
   */
  wantIndex() {
    if (this.indexWanted) return;
    this.indexWanted = true;
    this.pool.shares.forEach((_, i) => this.pool.request(i, MESSAGE.WANT_INDEX, {}).catch((error) => this.log.error('reading the saved index failed', error)));
  }

  /** Starts every share's index building, in the background (no harm when it already is). */
  buildIndex() {
    return Promise.all(this.pool.shares.map((_, i) => this.pool.request(i, MESSAGE.BUILD_INDEX, {})));
  }

  /** The indexes' progress ({ indexed, total }) once they hold every file, or after `patience` ms. */
  async waitForIndex(patience = Infinity) {
    const until = Date.now() + patience;
    for (let pause = 10; ; pause = Math.min(pause * 2, PROGRESS_POLL_MS)) {
      const progress = await indexProgress(this.pool);
      if (progress.indexed >= progress.total || this.closed || Date.now() >= until) return progress;
      await new Promise((resolve) => setTimeout(resolve, pause));
    }
  }

  /** Logs what the shares hold, by part, beside the process's resident size, after `when`. */
  async logMemory(when) {
    const parts = await Promise.all(this.pool.shares.map((_, i) => this.pool.request(i, MESSAGE.MEMORY, {})));
    const total = (name) => parts.reduce((n, part) => n + part[name], 0);
    const names = ['text', 'signatures', 'postings', 'chunks', 'terms', 'heap'];
    const rss = process.memoryUsage().rss;
    this.log.info(`memory (${when}): ${names.map((name) => `${name} ${mib(total(name))}`).join(', ')}; resident ${mib(rss)}`);
  }

  /**
   * Saves each share's state to the cache; with `onlyIfChanged`, the shares that changed.
   * Resolves to the bytes written.
   */
  async save(onlyIfChanged) {
    if (this.cacheDir === null || this.closed) return 0;
    const began = Date.now();
    // Another project's server may have removed this one's folder to keep the caches in bounds.
    fs.mkdirSync(this.cacheDir, { recursive: true, mode: 0o700 });
    const saved = await Promise.all(this.pool.shares.map((_, i) => this.pool.request(i, MESSAGE.SAVE, { onlyIfChanged })));
    const bytes = saved.reduce((n, s) => n + s.bytes, 0);
    if (bytes > 0) this.log.info(`saved ${(bytes / (1 << 20)).toFixed(1)} MiB to the cache in ${Date.now() - began} ms`);
    this.tidyCache();
    return bytes;
  }

  // Once every share has saved: the files saved for another number of workers are superseded,
  // and the caches of other projects make room when all of them pass the bound.
  tidyCache() {
    const superseded = removeSuperseded(this.cacheDir, this.pool.size);
    if (superseded.files > 0) this.log.info(`removed ${superseded.files} cache files of another number of workers (${mib(superseded.bytes)})`);
    if (this.cacheLimit === null) return;
    const { projects, bytes, total } = boundCaches(this.cacheDir, this.cacheLimit);
    if (projects > 0) this.log.info(`the caches passed their bound of ${mib(this.cacheLimit)}: removed those of ${projects} least recently used projects (${mib(bytes)})`);
    if (total > this.cacheLimit) this.log.info(`this project's cache alone (${mib(total)}) passes the bound of ${mib(this.cacheLimit)}: it is kept`);
  }

  /** Saves what changed, waiting at most `ms`: a stop does not hang on a slow disk. */
  async saveWithin(ms) {
    const saving = this.save(true).catch((error) => this.log.error('saving the cache failed', error));
    await Promise.race([saving, new Promise((resolve) => setTimeout(resolve, ms).unref())]);
  }

  close() {
    this.closed = true;
    this.pool.close();
    this.tree.close();
  }
}

module.exports = { ProjectService };
