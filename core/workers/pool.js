'use strict';
// The search workers: one thread per share of the files, spoken to by request and reply. A
// worker that stops (out of memory, say) fails what it held with WorkerStoppedError and is
// replaced at once; requests for its share wait until `onRestart` has reloaded it.
const os = require('os');
const path = require('path');
const { Worker } = require('worker_threads');

const { WorkerStoppedError } = require('../errors');
const { request, settle, transferList } = require('./protocol');

const RESTARTS_PER_MINUTE = 5;

const defaultSize = () => Math.min(8, os.availableParallelism?.() ?? os.cpus().length);

class Pool {
  /**
   * `onRestart(share)` reloads a replaced worker's share and returns a promise; `log` hears of
   * every stop; `cacheDir`, when given, is where each share saves its state.
   */
  constructor(root, { size = defaultSize(), onRestart = async () => {}, log, cacheDir = null } = {}) {
    this.root = root;
    this.cacheDir = cacheDir;
    this.onRestart = onRestart;
    this.log = log;
    this.closed = false;
    this.restarts = [];
    this.nextId = 0;
    this.shares = [];
    this.requestedSize = Math.max(1, size);
    for (let i = 0; i < this.requestedSize; i++) this.shares.push(this.spawn(i));
  }

  get size() {
    return this.shares.length;
  }

  /** The share that holds `rel`: a hash of the path spreads the files evenly. */
  owner(rel) {
    let hash = 0x811c9dc5;
    for (let i = 0; i < rel.length; i++) hash = Math.imul(hash ^ rel.charCodeAt(i), 0x01000193);
    return (hash >>> 0) % this.shares.length;
  }

  /** Sends `type` with `payload` to share `i` once it is ready; resolves to the reply's payload. */
  async request(i, type, payload) {
    const share = this.shares[i];
    await share.ready;
    return this.post(this.shares[i], type, payload);
  }

  /** Sends to share `i` at once, even while it is being reloaded. */
  requestNow(i, type, payload) {
    return this.post(this.shares[i], type, payload);
  }

  close() {
    this.closed = true;
    for (const share of this.shares) share.worker.terminate();
  }

  post(share, type, payload) {
    if (share.failure) return Promise.reject(share.failure);
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      share.pending.set(id, { resolve, reject });
      share.worker.postMessage(request(id, type, payload), transferList(payload));
    });
  }

  spawn(i) {
    const size = this.requestedSize;
    const cacheFile = this.cacheDir === null ? null : path.join(this.cacheDir, `share-${i}-of-${size}.idx`);
    const worker = new Worker(path.join(__dirname, 'share-worker.js'), { workerData: { root: this.root, share: i, shares: size, cacheFile } });
    const share = { worker, pending: new Map(), ready: Promise.resolve(), failure: null };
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

  // A worker ended: what it held fails, and (unless the pool is closing, or workers keep
  // stopping) a new one takes its share.
  stopped(i, share, reason) {
    if (this.closed) return;
    this.log?.error(`search worker ${i} stopped`, reason);
    const error = new WorkerStoppedError(`a search worker stopped (${reason.message}); it has been replaced, try again`);
    for (const { reject } of share.pending.values()) reject(error);
    share.pending.clear();
    const now = Date.now();
    this.restarts = this.restarts.filter((time) => now - time < 60_000);
    if (this.restarts.length >= RESTARTS_PER_MINUTE) {
      share.failure = new WorkerStoppedError('search workers keep stopping; see the server log');
      return;
    }
    this.restarts.push(now);
    const next = this.spawn(i);
    this.shares[i] = next;
    next.ready = this.onRestart(i).catch((failure) => this.log?.error(`reloading share ${i} failed`, failure));
  }
}

module.exports = { Pool };
