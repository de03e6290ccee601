'use strict';
// The main thread's side of the semantic stage: where the model stands (off, loading, ready or
// unavailable), the loading itself (the first worker downloads into the cache, the others then
// read it from there), and the cosines of a query with the candidates, asked of the workers
// that hold them. Nothing here waits for the model: until it is ready, ranked answers are
// lexical and say why.
const { MESSAGE } = require('../protocol');

const STATE = Object.freeze({ OFF: 'off', IDLE: 'idle', LOADING: 'loading', READY: 'ready', UNAVAILABLE: 'unavailable' });

class ModelStage {
  /** The stage for `choice` (see choice.js); `log` hears once why it is not ready. */
  constructor(choice, log) {
    this.choice = choice;
    this.log = log;
    this.state = choice.kind === 'none' ? STATE.OFF : STATE.IDLE;
    this.reason = choice.kind === 'none' ? 'the semantic stage is off (NUVRA_SEARCH_MODEL=none)' : null;
    this.progress = new Int32Array(new SharedArrayBuffer(4)); // thousandths of the download
    this.loading = null;
    this.loadedBy = new Set(); // the workers that hold the model
  }

  /** Whether the ranking may use the model's cosines now. */
  get ready() {
    return this.state === STATE.READY;
  }

  /**
   * Begins loading the model in the workers of `pool`, when that has not begun; resolves once
   * it is ready or unavailable (a ranked search does not wait for it).
   */
  start(pool) {
    if (this.state !== STATE.IDLE) return this.loading ?? Promise.resolve();
    this.state = STATE.LOADING;
    this.log.info(`semantic stage: loading ${this.choice.name}${this.choice.kind === 'hub' ? ` (cache ${this.choice.cacheDir})` : ''}`);
    const began = performance.now();
    this.loading = (async () => {
      // Begun once the answer that asked has gone: the first worker's load holds its thread a moment.
      await new Promise((resolve) => setImmediate(resolve));
      try {
        const first = await this.loadIn(pool, 0);
        await Promise.all(pool.shares.map((_, i) => (i === 0 ? null : this.loadIn(pool, i))));
        this.state = STATE.READY;
        this.log.info(`semantic stage: ${first.name} ready (${first.dimensions} dimensions) in ${Math.round(performance.now() - began)} ms`);
      } catch (error) {
        this.state = STATE.UNAVAILABLE;
        this.reason = error.message;
        this.log.info(`semantic stage: ranked answers are lexical: ${error.message}`);
      }
    })();
    return this.loading;
  }

  async loadIn(pool, i) {
    const loaded = await pool.request(i, MESSAGE.MODEL_LOAD, { choice: this.choice, progress: i === 0 ? this.progress : null });
    this.loadedBy.add(i);
    return loaded;
  }

  /**
   * Why an answer to a search in `mode` is lexical though the model was wanted: one line, or
   * null when it is not (the model is ready, or turned off and not asked for by name of mode).
   */
  note(mode) {
    if (this.state === STATE.READY) return null;
    if (this.state === STATE.OFF && mode !== 'semantic' && mode !== 'hybrid') return null;
    if (this.state === STATE.IDLE || this.state === STATE.LOADING) {
      const done = Atomics.load(this.progress, 0);
      const how = done > 0 && done < 1000 ? `downloading, ${(done / 10).toFixed(0)}%` : 'loading';
      return `note: ranked lexically: the model ${this.choice.name} is ${how}; ask again in a moment`;
    }
    return `note: ranked lexically: ${this.state === STATE.OFF ? this.reason : `the model cannot be had: ${this.reason}`}`;
  }

  /** What an answer to a search in `mode` says of the stage: { model, state, note? }. */
  describe(mode) {
    const note = this.note(mode);
    return { model: this.choice.name, state: this.state, ...(note === null ? {} : { note }) };
  }

  /**
   * Sets `evidence.cosine` on each of `results` that the workers of `pool` have a vector for
   * (making those missing); returns how many vectors were made. A worker started again since
   * the model loaded is given it again, its candidates left without a cosine this once.
   */
  async addCosines(pool, query, results) {
    const owners = results.map((result) => pool.owner(result.path));
    const answers = await Promise.all(
      pool.shares.map((_, i) => {
        const chunks = results.filter((_, n) => owners[n] === i).map(({ path, start, end, name, docStart }) => ({ path, start, end, name, docStart }));
        return chunks.length === 0 ? null : pool.request(i, MESSAGE.COSINES, { query, chunks });
      }),
    );
    const next = answers.map(() => 0);
    let embedded = 0;
    answers.forEach((answer, i) => {
      if (answer === null) return;
      embedded += answer.embedded;
      if (!answer.loaded) this.loadIn(pool, i).catch(() => {});
    });
    results.forEach((result, n) => {
      const cosine = answers[owners[n]].cosines[next[owners[n]]++];
      if (!Number.isNaN(cosine)) result.evidence = { ...result.evidence, cosine };
    });
    return embedded;
  }
}

module.exports = { ModelStage, STATE };
