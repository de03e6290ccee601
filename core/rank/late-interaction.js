'use strict';
// Late interaction: each word of the query meets its best-matching token of a chunk, and the
// chunk scores the mean of those best matches (MaxSim). A token's vector is the set of its
// character trigrams, boundaries marked, so that the words a question spells meet the shortened
// forms code uses (allocate and alloc, kill and killer, configuration and config), which exact
// terms miss. Equal tokens score 1.

/** The trigrams of `token`, "^" and "$" marking its ends: a sparse binary vector. */
function trigramsOf(token) {
  const padded = `^${token}$`;
  const grams = new Set();
  for (let i = 0; i + 3 <= padded.length; i++) grams.add(padded.slice(i, i + 3));
  return grams;
}

/** The cosine of two tokens' trigram vectors, in [0, 1]. */
function similarity(a, b) {
  if (a === b) return 1;
  let shared = 0;
  for (const gram of a.grams) if (b.grams.has(gram)) shared++;
  return shared / Math.sqrt(a.grams.size * b.grams.size);
}

// Vectors of the tokens met lately: code repeats its names, so most are made once.
const vectors = new Map();
const VECTOR_CACHE_LIMIT = 1 << 16;

/** A token with its vector. */
function tokenVector(token) {
  let vector = vectors.get(token);
  if (vector === undefined) {
    if (vectors.size >= VECTOR_CACHE_LIMIT) vectors.clear();
    vector = { token, grams: trigramsOf(token) };
    vectors.set(token, vector);
  }
  return vector;
}

/**
 * MaxSim of the query's tokens (`queryVectors`) over the chunk's tokens (`chunkTokens`, strings):
 * the mean over the query's tokens of the best similarity each finds; 0 when either is empty.
 * A match below `floor` counts as none, so that chance trigrams add nothing.
 */
function maxSim(queryVectors, chunkTokens, floor = 0.5) {
  if (queryVectors.length === 0 || chunkTokens.length === 0) return 0;
  const vectors = chunkTokens.map(tokenVector);
  let total = 0;
  for (const query of queryVectors) {
    let best = 0;
    for (const vector of vectors) {
      const score = similarity(query, vector);
      if (score > best) best = score;
      if (best === 1) break;
    }
    if (best >= floor) total += best;
  }
  return total / queryVectors.length;
}

module.exports = { maxSim, tokenVector, similarity };
