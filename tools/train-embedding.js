#!/usr/bin/env node
'use strict';
// Trains the static embedding of code words that the semantic stage of ranked search uses, and
// writes it as core/rank/embedding.bin. Reproducible: the same inputs give the same bytes (files
// read in sorted order, a seeded random generator, no threads).
//
// How: the source files are split into word pieces as the ranking index splits identifiers
// (parseCookieValue: pars, cooki, valu; comments word by word), the VOCABULARY most frequent
// pieces are kept, their co-occurrences counted within WINDOW pieces of each other (weighted
// 1/distance), turned into positive pointwise mutual information (contexts smoothed by 0.75),
// and factored by a randomised truncated SVD; a piece's vector is its row of U * sqrt(S),
// normalised, stored as bytes.
//
// Usage: node tools/train-embedding.js OUT DIR...   (e.g. OUT core/rank/embedding.bin, DIRs
// /usr/share/go-1.19/src /usr/lib/python3.11 from Debian's golang-1.19-src and python3.11)
// Options: --vocabulary N (8192), --dimensions N (64)
const fs = require('node:fs');
const path = require('node:path');
const { piecesOf, writeEmbedding } = require('../core/rank/embedding');

const EXTENSIONS = new Set(['.go', '.py', '.c', '.h', '.js', '.ts', '.rs', '.java']);
const WINDOW = 5;
const SMOOTHING = 0.75;
const OVERSAMPLE = 16;
const POWER_ITERATIONS = 2;
const SEED = 0x5eed1234;
const MAX_FILE = 1 << 20;

// The files to learn from, in sorted order.
function sourceFiles(dir) {
  const out = [];
  const walk = (at) => {
    const entries = fs.readdirSync(at, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const entry of entries) {
      const full = path.join(at, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile() && EXTENSIONS.has(path.extname(entry.name)) && fs.statSync(full).size <= MAX_FILE) out.push(full);
    }
  };
  walk(dir);
  return out;
}

// The word pieces of a text, in order, as the semantic stage splits them; pieces that begin
// with a digit (numbers, mostly) are left out of the vocabulary.
const pieces = (text) => piecesOf(text).filter((piece) => !/^[0-9]/.test(piece));

// A seeded generator of uniform numbers in [0, 1) (xorshift32), and normal ones from it.
function random(seed) {
  let state = seed >>> 0 || 1;
  const uniform = () => {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state / 4294967296;
  };
  const normal = () => Math.sqrt(-2 * Math.log(1 - uniform())) * Math.cos(2 * Math.PI * uniform());
  return { uniform, normal };
}

// C = A * B: A is n x m (rows), B is m x r, both row-major Float64Arrays.
function multiply(a, n, m, b, r) {
  const c = new Float64Array(n * r);
  for (let i = 0; i < n; i++) {
    for (let k = 0; k < m; k++) {
      const v = a[i * m + k];
      if (v === 0) continue;
      for (let j = 0; j < r; j++) c[i * r + j] += v * b[k * r + j];
    }
  }
  return c;
}

// C = A^T * B: A is n x m, B is n x r.
function multiplyTransposed(a, n, m, b, r) {
  const c = new Float64Array(m * r);
  for (let i = 0; i < n; i++) {
    for (let k = 0; k < m; k++) {
      const v = a[i * m + k];
      if (v === 0) continue;
      for (let j = 0; j < r; j++) c[k * r + j] += v * b[i * r + j];
    }
  }
  return c;
}

// The columns of the n x r matrix Y made orthonormal in place (modified Gram-Schmidt).
function orthonormalise(y, n, r) {
  for (let j = 0; j < r; j++) {
    for (let p = 0; p < j; p++) {
      let dot = 0;
      for (let i = 0; i < n; i++) dot += y[i * r + j] * y[i * r + p];
      for (let i = 0; i < n; i++) y[i * r + j] -= dot * y[i * r + p];
    }
    let norm = 0;
    for (let i = 0; i < n; i++) norm += y[i * r + j] ** 2;
    norm = Math.sqrt(norm) || 1;
    for (let i = 0; i < n; i++) y[i * r + j] /= norm;
  }
  return y;
}

// Eigenvalues and eigenvectors of the symmetric r x r matrix S (cyclic Jacobi): { values,
// vectors } with vectors column-major in a row-major r x r array, sorted by value, largest first.
function eigen(s, r) {
  const a = Float64Array.from(s);
  const v = new Float64Array(r * r);
  for (let i = 0; i < r; i++) v[i * r + i] = 1;
  for (let sweep = 0; sweep < 100; sweep++) {
    let off = 0;
    for (let p = 0; p < r; p++) for (let q = p + 1; q < r; q++) off += a[p * r + q] ** 2;
    if (off < 1e-22) break;
    for (let p = 0; p < r; p++) {
      for (let q = p + 1; q < r; q++) {
        const apq = a[p * r + q];
        if (Math.abs(apq) < 1e-300) continue;
        const theta = (a[q * r + q] - a[p * r + p]) / (2 * apq);
        const t = Math.sign(theta || 1) / (Math.abs(theta) + Math.sqrt(theta * theta + 1));
        const c = 1 / Math.sqrt(t * t + 1);
        const sn = t * c;
        for (let k = 0; k < r; k++) {
          const akp = a[k * r + p];
          const akq = a[k * r + q];
          a[k * r + p] = c * akp - sn * akq;
          a[k * r + q] = sn * akp + c * akq;
        }
        for (let k = 0; k < r; k++) {
          const apk = a[p * r + k];
          const aqk = a[q * r + k];
          a[p * r + k] = c * apk - sn * aqk;
          a[q * r + k] = sn * apk + c * aqk;
        }
        for (let k = 0; k < r; k++) {
          const vkp = v[k * r + p];
          const vkq = v[k * r + q];
          v[k * r + p] = c * vkp - sn * vkq;
          v[k * r + q] = sn * vkp + c * vkq;
        }
      }
    }
  }
  const order = Array.from({ length: r }, (_, i) => i).sort((i, j) => a[j * r + j] - a[i * r + i] || i - j);
  return { values: order.map((i) => a[i * r + i]), vectors: v, order };
}

/** The embedding of the files under `dirs`: { vocabulary: [piece], vectors: Float64Array V x D }. */
function train(dirs, { vocabularySize = 8192, dimensions = 64 } = {}) {
  const files = dirs.flatMap(sourceFiles);
  const streams = files.map((file) => pieces(fs.readFileSync(file, 'latin1')));
  const counts = new Map();
  for (const stream of streams) for (const piece of stream) counts.set(piece, (counts.get(piece) ?? 0) + 1);
  const vocabulary = [...counts]
    .filter(([, n]) => n >= 5)
    .sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1))
    .slice(0, vocabularySize)
    .map(([piece]) => piece);
  const v = vocabulary.length;
  const id = new Map(vocabulary.map((piece, i) => [piece, i]));
  // Co-occurrences within the window, both ways.
  const cooc = new Float32Array(v * v);
  for (const stream of streams) {
    const ids = stream.map((piece) => id.get(piece) ?? -1).filter((i) => i !== -1);
    for (let i = 0; i < ids.length; i++) {
      for (let d = 1; d <= WINDOW && i + d < ids.length; d++) {
        cooc[ids[i] * v + ids[i + d]] += 1 / d;
        cooc[ids[i + d] * v + ids[i]] += 1 / d;
      }
    }
  }
  // Positive pointwise mutual information, contexts smoothed.
  const rows = new Float64Array(v);
  const columns = new Float64Array(v);
  let total = 0;
  for (let i = 0; i < v; i++) {
    for (let j = 0; j < v; j++) {
      rows[i] += cooc[i * v + j];
      columns[j] += cooc[i * v + j];
    }
  }
  for (let i = 0; i < v; i++) total += rows[i];
  const smoothed = columns.map((c) => c ** SMOOTHING);
  const smoothedTotal = smoothed.reduce((n, c) => n + c, 0);
  for (let i = 0; i < v; i++) {
    for (let j = 0; j < v; j++) {
      const c = cooc[i * v + j];
      const pmi = c > 0 ? Math.log((c / total) / ((rows[i] / total) * (smoothed[j] / smoothedTotal))) : 0;
      cooc[i * v + j] = pmi > 0 ? pmi : 0;
    }
  }
  // Randomised truncated SVD: a range found with a few power iterations, then the exact SVD of
  // the small projection through the eigenvectors of B B^T.
  const r = Math.min(v, dimensions + OVERSAMPLE);
  const { normal } = random(SEED);
  const omega = Float64Array.from({ length: v * r }, normal);
  let q = orthonormalise(multiply(cooc, v, v, omega, r), v, r);
  for (let i = 0; i < POWER_ITERATIONS; i++) {
    const z = orthonormalise(multiplyTransposed(cooc, v, v, q, r), v, r);
    q = orthonormalise(multiply(cooc, v, v, z, r), v, r);
  }
  const bt = multiplyTransposed(cooc, v, v, q, r); // B^T: v x r, B = Q^T M
  const bbt = multiplyTransposed(bt, v, r, bt, r); // B B^T: r x r
  const { values, vectors, order } = eigen(bbt, r);
  const d = Math.min(dimensions, r);
  const out = new Float64Array(v * d);
  for (let i = 0; i < v; i++) {
    for (let k = 0; k < d; k++) {
      const column = order[k];
      let u = 0; // row i of Q times eigenvector `column`
      for (let j = 0; j < r; j++) u += q[i * r + j] * vectors[j * r + column];
      out[i * d + k] = u * Math.sqrt(Math.sqrt(Math.max(values[k], 0))); // U * sqrt(S), S = sqrt(eigenvalue)
    }
  }
  return { vocabulary, vectors: out, dimensions: d, files: files.length };
}

function main() {
  const args = process.argv.slice(2);
  const option = (name, fallback) => {
    const at = args.indexOf(name);
    if (at === -1) return fallback;
    const value = Number(args[at + 1]);
    args.splice(at, 2);
    return value;
  };
  const vocabularySize = option('--vocabulary', 8192);
  const dimensions = option('--dimensions', 64);
  const [out, ...dirs] = args;
  if (!out || dirs.length === 0) throw new Error('usage: node tools/train-embedding.js OUT DIR... [--vocabulary N] [--dimensions N]');
  const began = Date.now();
  const trained = train(dirs, { vocabularySize, dimensions });
  const bytes = writeEmbedding(out, trained);
  console.log(`${trained.files} files, ${trained.vocabulary.length} pieces x ${trained.dimensions} dimensions, ${bytes} bytes, ${Date.now() - began} ms`);
}

if (require.main === module) main();

module.exports = { train };
