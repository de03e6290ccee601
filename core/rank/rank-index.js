'use strict';
// The ranking index of one share of the corpus: chunks, their term frequencies and an inverted
// index, scored with BM25 against statistics gathered over every share.
const { chunkFile } = require('./chunker');
const { tokenize, pathTokens } = require('./tokenize');

const K1 = 1.2;
const B = 0.75;
const WHOLE_NAME_BOOST = 25; // the query is the symbol's name
const NAME_TOKEN_BOOST = 8; // one word of the query is the symbol's whole name
const PATH_BOOST = 1; // a word of the query names a directory or the file
const WINDOW_WEIGHT = 0.5; // code outside definitions counts for less than a definition
const COMMON_SHARE = 0.02; // a term in more chunks than this share finds no chunk on its own

/** The text compared with symbol names: letters and digits only, lower-cased. */
const squash = (text) => text.toLowerCase().replace(/[^a-z0-9]/g, '');

// A posting packs a chunk id and its term frequency into one small integer; frequencies past
// 63 add nothing that BM25 (saturating with k1 = 1.2) would notice.
const TF_BITS = 64;
const pack = (id, tf) => id * TF_BITS + Math.min(tf, TF_BITS - 1);

// The term frequencies of a chunk and its length in tokens, from the tokens of each line of
// its file and of its path.
function termFrequencies(lineTokens, chunk, fromPath) {
  const tf = new Map();
  let length = 0;
  const add = (token) => {
    tf.set(token, (tf.get(token) ?? 0) + 1);
    length++;
  };
  for (let line = chunk.start - 1; line < chunk.end; line++) {
    for (const token of lineTokens[line]) add(token);
  }
  for (const token of fromPath) add(token);
  return { tf, length };
}

const tokensByLine = (text) => text.split('\n').map(tokenize);

class RankIndex {
  constructor() {
    this.chunks = []; // id -> chunk, with alive false once its file changed
    this.lengths = []; // id -> length in tokens, -1 once the chunk is gone: read in the hot loop
    this.postings = new Map(); // term -> packed postings
    this.df = new Map(); // term -> number of live chunks holding it
    this.byFile = new Map(); // path -> chunk ids
    this.count = 0;
    this.totalLength = 0;
  }

  /** Indexes the file `path` (not indexed yet, or removed first). */
  addFile(path, text) {
    const lineTokens = tokensByLine(text);
    const fromPath = pathTokens(path);
    const components = new Set(path.toLowerCase().replace(/\.[^./]*$/, '').split('/'));
    const ids = [];
    for (const chunk of chunkFile(path, text)) {
      const { tf, length } = termFrequencies(lineTokens, chunk, fromPath);
      const id = this.chunks.length;
      this.chunks.push({ ...chunk, path, components, length, alive: true, squashed: squash(chunk.name) });
      this.lengths.push(length);
      for (const [term, n] of tf) {
        const list = this.postings.get(term);
        if (list === undefined) this.postings.set(term, [pack(id, n)]);
        else list.push(pack(id, n));
        this.df.set(term, (this.df.get(term) ?? 0) + 1);
      }
      this.count++;
      this.totalLength += length;
      ids.push(id);
    }
    this.byFile.set(path, ids);
  }

  /** Drops the chunks of `path`, whose indexed text was `text` (its terms are read again). */
  removeFile(path, text) {
    const lineTokens = tokensByLine(text);
    const fromPath = pathTokens(path);
    for (const id of this.byFile.get(path) ?? []) {
      const chunk = this.chunks[id];
      chunk.alive = false;
      this.lengths[id] = -1;
      this.count--;
      this.totalLength -= chunk.length;
      for (const term of termFrequencies(lineTokens, chunk, fromPath).tf.keys()) this.df.set(term, this.df.get(term) - 1);
    }
    this.byFile.delete(path);
  }

  /** This share's part of the statistics for `terms`. */
  stats(terms) {
    return { count: this.count, totalLength: this.totalLength, df: terms.map((t) => this.df.get(t) ?? 0) };
  }

  /**
   * The best `k` live chunks for the query, best first, ties by path and line:
   * [{ id, score }]. `global` holds the statistics of every share: { count, avgLength, df }.
   * `accept(chunk)` filters; `only`, when given, is the set of ids that may be returned.
   */
  rank({ query, terms, global, k, accept, only }) {
    // Scores by chunk id in one flat array; `touched` lists the ids that have one.
    if (this.scratch === undefined || this.scratch.length < this.chunks.length) {
      this.scratch = new Float64Array(Math.max(1024, this.chunks.length * 2));
    }
    const scratch = this.scratch;
    const touched = [];
    // Rare terms first. A term held by more than a fiftieth of the chunks only adds to the
    // chunks that rarer terms found: its weight is small, and its postings are long.
    const order = terms.map((_, i) => i).filter((i) => global.df[i] > 0).sort((a, b) => global.df[a] - global.df[b]);
    order.forEach((i, position) => {
      const df = global.df[i];
      const finds = position === 0 || df <= global.count * COMMON_SHARE;
      const idf = Math.log(1 + (global.count - df + 0.5) / (df + 0.5));
      for (const posting of this.postings.get(terms[i]) ?? []) {
        const id = (posting / TF_BITS) | 0;
        if (scratch[id] === 0) {
          if (!finds || this.lengths[id] < 0 || (only && !only.has(id))) continue;
          touched.push(id);
        }
        const tf = posting % TF_BITS;
        const norm = tf + K1 * (1 - B + (B * this.lengths[id]) / global.avgLength);
        scratch[id] += (idf * tf * (K1 + 1)) / norm;
      }
    });
    const candidates = touched.map((id) => {
      const base = scratch[id];
      scratch[id] = 0;
      return [id, base];
    });
    if (only) {
      const found = new Set(touched);
      for (const id of only) if (!found.has(id)) candidates.push([id, 0]);
    }
    const whole = squash(query);
    const words = new Set(query.split(/\s+/).map(squash));
    // The best k so far, best first; a candidate that cannot enter is passed over at once.
    const best = [];
    const better = (a, b) => a.score > b.score || (a.score === b.score && compareChunks(this.chunks[a.id], this.chunks[b.id]) < 0);
    for (const [id, base] of candidates) {
      const chunk = this.chunks[id];
      let score = chunk.kind === 'window' ? base * WINDOW_WEIGHT : base;
      if (chunk.squashed !== '') {
        // Of the definitions of one name, the one with a body beats a stub or a declaration.
        if (chunk.squashed === whole) score += WHOLE_NAME_BOOST + Math.log1p(chunk.end - chunk.start);
        else if (words.has(chunk.squashed)) score += NAME_TOKEN_BOOST;
      }
      if (terms.some((term) => chunk.components.has(term))) score += PATH_BOOST;
      const candidate = { id, score };
      if (best.length === k && !better(candidate, best[k - 1])) continue;
      if (!accept(chunk)) continue;
      let at = best.length;
      while (at > 0 && better(candidate, best[at - 1])) at--;
      best.splice(at, 0, candidate);
      if (best.length > k) best.pop();
    }
    return best;
  }
}

/** Path, then first line: the order of ties. */
function compareChunks(a, b) {
  return (a.path < b.path ? -1 : a.path > b.path ? 1 : 0) || a.start - b.start;
}

module.exports = { RankIndex, compareChunks };
