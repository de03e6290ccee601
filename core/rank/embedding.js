'use strict';
// The static embedding of code words (see tools/train-embedding.js): a vector for each of a few
// thousand word pieces, learnt from source code and shipped as a small file. Read once per
// thread; a piece it does not know has no vector.
//
// File layout: "NUVRAEMB", then the number of pieces, the dimensions and the byte length of the
// pieces' text (three little-endian 32-bit numbers), the pieces joined by newlines (UTF-8), then
// each piece's vector, normalised, as signed bytes (a component times 127, rounded).
const fs = require('fs');
const path = require('path');

const { identifierParts, stem } = require('./tokenize');

const MAGIC = Buffer.from('NUVRAEMB');
const FILE = path.join(__dirname, 'embedding.bin');

/** Writes `trained` ({ vocabulary, vectors: V x D numbers, dimensions }) to `file`; returns its size. */
function writeEmbedding(file, { vocabulary, vectors, dimensions }) {
  const text = Buffer.from(vocabulary.join('\n'));
  const head = Buffer.alloc(12);
  head.writeUInt32LE(vocabulary.length, 0);
  head.writeUInt32LE(dimensions, 4);
  head.writeUInt32LE(text.length, 8);
  const bytes = Buffer.alloc(vocabulary.length * dimensions);
  for (let i = 0; i < vocabulary.length; i++) {
    let norm = 0;
    for (let k = 0; k < dimensions; k++) norm += vectors[i * dimensions + k] ** 2;
    norm = Math.sqrt(norm) || 1;
    for (let k = 0; k < dimensions; k++) bytes.writeInt8(Math.round((vectors[i * dimensions + k] / norm) * 127), i * dimensions + k);
  }
  const all = Buffer.concat([MAGIC, head, text, bytes]);
  fs.writeFileSync(file, all);
  return all.length;
}

/** The embedding in `file`: { dimensions, rowOf: Map piece -> row, vectors: Float32Array }. */
function readEmbedding(file) {
  const all = fs.readFileSync(file);
  if (!all.subarray(0, 8).equals(MAGIC)) throw new Error(`${file} is not an embedding`);
  const count = all.readUInt32LE(8);
  const dimensions = all.readUInt32LE(12);
  const textLength = all.readUInt32LE(16);
  const pieces = all.toString('utf8', 20, 20 + textLength).split('\n');
  const raw = new Int8Array(all.buffer, all.byteOffset + 20 + textLength, count * dimensions);
  const vectors = new Float32Array(raw.length);
  for (let i = 0; i < raw.length; i++) vectors[i] = raw[i] / 127;
  // Normalised again: rounding moved each a little.
  for (let i = 0; i < count; i++) {
    let norm = 0;
    for (let k = 0; k < dimensions; k++) norm += vectors[i * dimensions + k] ** 2;
    norm = Math.sqrt(norm) || 1;
    for (let k = 0; k < dimensions; k++) vectors[i * dimensions + k] /= norm;
  }
  return { dimensions, pieces, rowOf: new Map(pieces.map((piece, i) => [piece, i])), vectors };
}

// The pieces of words met lately: code repeats its names, so most are split once.
const wordPieces = new Map();
const WORD_PIECES_LIMIT = 1 << 16;

/** The word pieces of `text` as the embedding knows them: identifier parts, stemmed. */
function piecesOf(text) {
  const pieces = [];
  for (const word of text.match(/[A-Za-z0-9_]+/g) ?? []) {
    let parts = wordPieces.get(word);
    if (parts === undefined) {
      if (wordPieces.size >= WORD_PIECES_LIMIT) wordPieces.clear();
      parts = identifierParts(word)
        .filter((part) => part.length > 1)
        .map(stem);
      wordPieces.set(word, parts);
    }
    for (const part of parts) pieces.push(part);
  }
  return pieces;
}

let shipped = null;

/** The shipped embedding, read at first use. */
function embedding() {
  shipped ??= readEmbedding(FILE);
  return shipped;
}

/**
 * The mean of the vectors of `pieces` that the embedding knows, normalised (a Float32Array),
 * or null when it knows none.
 */
function meanVector(model, pieces) {
  const sum = new Float32Array(model.dimensions);
  let known = 0;
  for (const piece of pieces) {
    const row = model.rowOf.get(piece);
    if (row === undefined) continue;
    known++;
    for (let k = 0; k < model.dimensions; k++) sum[k] += model.vectors[row * model.dimensions + k];
  }
  if (known === 0) return null;
  let norm = 0;
  for (let k = 0; k < sum.length; k++) norm += sum[k] ** 2;
  norm = Math.sqrt(norm) || 1;
  for (let k = 0; k < sum.length; k++) sum[k] /= norm;
  return sum;
}

/** The cosine of two normalised vectors (0 when either is missing). */
function cosine(a, b) {
  if (a === null || b === null) return 0;
  let dot = 0;
  for (let k = 0; k < a.length; k++) dot += a[k] * b[k];
  return dot;
}

/** The `count` pieces nearest to `piece` (itself left out) with a cosine of at least `floor`: [{ piece, similarity }]. */
function neighbours(model, piece, count, floor) {
  const row = model.rowOf.get(piece);
  if (row === undefined) return [];
  const d = model.dimensions;
  const best = [];
  for (let other = 0; other < model.pieces.length; other++) {
    if (other === row) continue;
    let dot = 0;
    for (let k = 0; k < d; k++) dot += model.vectors[row * d + k] * model.vectors[other * d + k];
    if (dot < floor || (best.length === count && dot <= best[count - 1].similarity)) continue;
    best.push({ piece: model.pieces[other], similarity: dot });
    best.sort((a, b) => b.similarity - a.similarity);
    if (best.length > count) best.pop();
  }
  return best;
}

module.exports = { embedding, readEmbedding, writeEmbedding, meanVector, cosine, neighbours, piecesOf };
