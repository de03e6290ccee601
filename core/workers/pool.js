'use strict';
// The search workers: one thread per share of the files, spoken to by request and reply. A
// worker that stops (out of memory, say) fails the request it was on with WorkerStoppedError
// (the reads behind it go to its successor; anything else it held fails too) and is replaced, at once unless its share's workers keep stopping, then after a wait that doubles
// with each stop (never for good); requests for its share wait until `onRestart` has reloaded it. A request
// may set how long it may take: a worker that takes longer is stuck (in one expression that
// backtracks without end, say) and holding up every other request on its share, so it is
// stopped; that request fails, and the reads that were waiting behind it go to the new worker.
const os = require('os');
const path = require('path');
const { Worker } = require('worker_threads');

const { WorkerStoppedError } = require('../errors');
const { shareFileName } = require('../files/cache-upkeep');
const { ownerOf } = require('./owner');
const { MESSAGE, request, settle, transferList } = require('../protocol');

const RESTARTS_PER_MINUTE = 5; // a share's worker replaced at once; past this, after a wait
const BACKOFF_MS = 1000; // the first wait, doubled for each further stop within the minute
const MAX_BACKOFF_MS = 30_000;
// Requests that only read a share: sent again to a worker that replaced a stuck one.
const READS = new Set([
  MESSAGE.GREP_PAGE,
  MESSAGE.RANK,
  MESSAGE.RANK_STATS,
  MESSAGE.RENDER,
  MESSAGE.CALLS,
  MESSAGE.NEIGHBOURS,
  MESSAGE.INDEX_PROGRESS,
  MESSAGE.MEMORY,
  MESSAGE.COSINES,
]);

const defaultSize = () => Math.min(8, os.availableParallelism?.() ?? os.cpus().length);

class Pool {
  /**
   * `onRestart(share)` reloads a replaced worker's share and returns a promise; `log` hears of
   * every stop; `cacheDir`, when given, is where each share saves its state; with
   * `readSavedAtStart`, the first workers begin reading that state as soon as they start (a
   * first load will restore it), one after another (see share-worker.js).
   */
  constructor(root, { size = defaultSize(), onRestart = async () => {}, log, cacheDir = null, readSavedAtStart = false, backoffMs = BACKOFF_MS } = {}) {
    this.root = root;
    this.backoffMs = backoffMs;
    this.waits = new Set(); // timers of shares waiting to be replaced
    this.cacheDir = cacheDir;
    this.onRestart = onRestart;
    this.log = log;
    this.closed = false;
    this.restarts = new Map(); // share -> the times its workers stopped within the last minute
    this.nextId = 0;
    this.shares = [];
    this.requestedSize = Math.max(1, size);
    // How many of the first workers have read their saved state: each waits for those before it.
    const readers = readSavedAtStart && cacheDir !== null ? new Int32Array(new SharedArrayBuffer(4)) : null;
    for (let i = 0; i < this.requestedSize; i++) this.shares.push(this.spawn(i, readers));
  }

  get size() {
    return this.shares.length;
  }

  /** The share that holds `rel`. */
  owner(rel) {
    return ownerOf(rel, this.shares.length);
  }

  /**
   * Sends `type` with `payload` to share `i` once it is ready; resolves to the reply's payload.
   * With `stallMs`, a worker that has not answered within that time is stopped and replaced.
   */
  async request(i, type, payload, { stallMs = null } = {}) {
    await this.shares[i].ready;
    // A share waiting to be replaced has no worker: its ready is the new worker's.
    while (this.shares[i].worker === null && !this.closed) await this.shares[i].ready;
    const sent = this.post(this.shares[i], type, payload);
    if (stallMs === null) return sent;
    const stuck = this.shares[i];
    const watchdog = setTimeout(() => this.recycle(i, stuck, sent, `it took more than ${stallMs / 1000} s over one request (a pattern that backtracks without end?)`), stallMs);
    return sent.finally(() => clearTimeout(watchdog));
  }

  // Stops the worker of `share` (still share i's) stuck on the request `sent`, for `why`.
  recycle(i, share, sent, why) {
    if (this.shares[i] !== share || this.closed) return;
    share.stuck = { sent, why };
    share.worker.terminate();
  }

  /** Sends to share `i` at once, even while it is being reloaded. */
  requestNow(i, type, payload) {
    return this.post(this.shares[i], type, payload);
  }

  close() {
    this.closed = true;
    for (const timer of this.waits) clearTimeout(timer);
    for (const share of this.shares) share.worker?.terminate();
  }

  post(share, type, payload) {
    if (share.worker === null) return Promise.reject(new WorkerStoppedError('the search workers are stopping'));
    const id = this.nextId++;
    const sent = new Promise((resolve, reject) => {
      share.pending.set(id, { resolve, reject, type, payload, sent: null });
      share.worker.postMessage(request(id, type, payload), transferList(payload));
    });
    share.pending.get(id).sent = sent;
    return sent;
  }

  // Starts the worker of share `i`; `readers` (shared with the other first workers), when given,
  // has it read its saved state at once, in its turn.
  spawn(i, readers = null) {
    const size = this.requestedSize;
    const cacheFile = this.cacheDir === null ? null : path.join(this.cacheDir, shareFileName(i, size));
    const workerData = { root: this.root, share: i, shares: size, cacheFile, readSavedAtStart: readers !== null, readers };
    const worker = new Worker(path.join(__dirname, 'share-worker.js'), { workerData });
    const share = { worker, pending: new Map(), ready: Promise.resolve(), stuck: null };
    worker.on('message', (message) => {
      const pending = share.pending.get(message.id);
      share.pending.delete(message.id);
      if (pending) settle(pending, message);
    });
    let reason = null;
    worker.on('error', (error) => {
      reason = error;
    });
    worker.on('exit', (code) => this.stopped(i, share, reason ?? new Error(`exit status ${code}`)));
    return share;
  }

  // A worker ended: what it held fails, and (unless the pool is closing) a new one takes its
  // share: at once, or when workers keep stopping, after a wait that grows with each stop.
  stopped(i, share, reason) {
    if (this.closed) return;
    this.log?.error(`search worker ${i} stopped`, share.stuck?.why ?? reason);
    const error = new WorkerStoppedError(
      share.stuck === null ? `a search worker stopped (${reason.message}); it has been replaced, try again` : `a search worker was stopped: ${share.stuck.why}; it has been replaced`,
    );
    const waiting = [...share.pending.values()];
    share.pending.clear();
    const now = Date.now();
    const recent = (this.restarts.get(i) ?? []).filter((time) => now - time < 60_000);
    const over = recent.length - RESTARTS_PER_MINUTE;
    recent.push(now);
    this.restarts.set(i, recent);
    const replace = () => {
      if (this.closed) return;
      const next = this.spawn(i);
      this.shares[i] = next;
      next.ready = this.onRestart(i).catch((failure) => this.log?.error(`reloading share ${i} failed`, failure));
    };
    if (over < 0) replace();
    else {
      const wait = Math.min(MAX_BACKOFF_MS, this.backoffMs * 2 ** over);
      this.log?.error(`search workers keep stopping: share ${i} is started again in ${wait / 1000} s`);
      this.shares[i] = {
        worker: null,
        pending: new Map(),
        stuck: null,
        ready: new Promise((resolve) => {
          const timer = setTimeout(() => {
            this.waits.delete(timer);
            replace();
            resolve(this.closed ? undefined : this.shares[i].ready);
          }, wait);
          this.waits.add(timer);
        }),
      };
    }
    // The request the worker was on fails, and the reads that waited behind it are answered by
    // the new worker: it was on the one it was stuck on or, when it stopped by itself, on the
    // oldest it held (it takes them in turn; the others had not begun).
    const culprit = share.stuck?.sent ?? waiting[0]?.sent;
    for (const { resolve, reject, type, payload, sent } of waiting) {
      if (sent === culprit || !READS.has(type)) reject(error);
      else this.request(i, type, payload).then(resolve, reject);
    }
  }
}

module.exports = { Pool };
