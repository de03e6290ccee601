'use strict';
// The ranking index of one share of the corpus: chunks, their term frequencies and an inverted
// index, scored with BM25 against statistics gathered over every share.
const { chunkFile } = require('./chunker');
const { tokenize, pathTokens } = require('./tokenize');

const K1 = 1.2;
const B = 0.75;
const WHOLE_NAME_BOOST = 10; // the query is the symbol's name
const NAME_TOKEN_BOOST = 5; // one word of the query is the symbol's whole name
const PATH_BOOST = 1; // a word of the query names a directory or the file

/** The text compared with symbol names: letters and digits only, lower-cased. */
const squash = (text) => text.toLowerCase().replace(/[^a-z0-9]/g, '');

class RankIndex {
  constructor() {
    this.chunks = []; // id -> chunk, with alive false once its file changed
    this.postings = new Map(); // term -> [id, tf, id, tf, ...]
    this.df = new Map(); // term -> number of live chunks holding it
    this.byFile = new Map(); // path -> chunk ids
    this.count = 0;
    this.totalLength = 0;
  }

  addFile(path, text) {
    this.removeFile(path);
    const lines = text.split('\n');
    const fromPath = pathTokens(path);
    const components = new Set(path.toLowerCase().replace(/\.[^./]*$/, '').split('/'));
    const ids = [];
    for (const chunk of chunkFile(path, text)) {
      const tokens = tokenize(lines.slice(chunk.start - 1, chunk.end).join('\n'));
      for (const token of fromPath) tokens.push(token);
      const tf = new Map();
      for (const token of tokens) tf.set(token, (tf.get(token) ?? 0) + 1);
      const id = this.chunks.length;
      this.chunks.push({ ...chunk, path, components, length: tokens.length, terms: [...tf.keys()], alive: true, squashed: squash(chunk.name) });
      for (const [term, n] of tf) {
        let list = this.postings.get(term);
        if (list === undefined) this.postings.set(term, (list = []));
        list.push(id, n);
        this.df.set(term, (this.df.get(term) ?? 0) + 1);
      }
      this.count++;
      this.totalLength += tokens.length;
      ids.push(id);
    }
    this.byFile.set(path, ids);
  }

  removeFile(path) {
    for (const id of this.byFile.get(path) ?? []) {
      const chunk = this.chunks[id];
      chunk.alive = false;
      this.count--;
      this.totalLength -= chunk.length;
      for (const term of chunk.terms) this.df.set(term, this.df.get(term) - 1);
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
    const scores = new Map();
    terms.forEach((term, i) => {
      const df = global.df[i];
      if (df === 0) return;
      const idf = Math.log(1 + (global.count - df + 0.5) / (df + 0.5));
      const list = this.postings.get(term) ?? [];
      for (let j = 0; j < list.length; j += 2) {
        const id = list[j];
        const chunk = this.chunks[id];
        if (!chunk.alive || (only && !only.has(id))) continue;
        const tf = list[j + 1];
        const norm = tf + K1 * (1 - B + (B * chunk.length) / global.avgLength);
        scores.set(id, (scores.get(id) ?? 0) + (idf * tf * (K1 + 1)) / norm);
      }
    });
    for (const id of only ?? []) if (!scores.has(id)) scores.set(id, 0);
    const whole = squash(query);
    const words = new Set(query.split(/\s+/).map(squash));
    const ranked = [];
    for (const [id, base] of scores) {
      const chunk = this.chunks[id];
      if (!accept(chunk)) continue;
      let score = base;
      if (chunk.squashed !== '') {
        if (chunk.squashed === whole) score += WHOLE_NAME_BOOST;
        else if (words.has(chunk.squashed)) score += NAME_TOKEN_BOOST;
      }
      if (terms.some((term) => chunk.components.has(term))) score += PATH_BOOST;
      ranked.push({ id, score });
    }
    ranked.sort((a, b) => b.score - a.score || compareChunks(this.chunks[a.id], this.chunks[b.id]));
    return ranked.slice(0, k);
  }
}

/** Path, then first line: the order of ties. */
function compareChunks(a, b) {
  return a.path < b.path ? -1 : a.path > b.path ? 1 : a.start - b.start;
}

module.exports = { RankIndex, compareChunks, squash };
