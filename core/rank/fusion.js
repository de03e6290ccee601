'use strict';
// Fusion of rankings: several scores of the same candidates made into one. "cc" takes a convex
// combination of the scores, each normalised to [0, 1] over the candidates; "rrf"
// sums reciprocal ranks, 1 / (RRF_K + rank), and so needs no scale at all.

const RRF_K = 60;

const MIN_SPREAD = 10; // candidates needed before the lowest score is taken as the scale's bottom

/**
 * `scores` scaled to [0, 1]: min-max over the candidates; but over fewer than MIN_SPREAD of
 * them, which would stretch a hair's difference to the whole scale, divided by the largest
 * (when none is negative). All 1 when they are equal.
 */
function normalise(scores) {
  let min = Infinity;
  let max = -Infinity;
  for (const score of scores) {
    if (score < min) min = score;
    if (score > max) max = score;
  }
  if (scores.length < MIN_SPREAD && min >= 0) return scores.map((score) => (max > 0 ? score / max : 1));
  return scores.map((score) => (max > min ? (score - min) / (max - min) : 1));
}

/** Each candidate's rank (from 1) by `scores`, higher first; equal scores share the better rank. */
function ranksOf(scores) {
  const order = scores.map((_, i) => i).sort((a, b) => scores[b] - scores[a]);
  const ranks = new Array(scores.length);
  order.forEach((candidate, position) => {
    const previous = order[position - 1];
    ranks[candidate] = position > 0 && scores[previous] === scores[candidate] ? ranks[previous] : position + 1;
  });
  return ranks;
}

/**
 * One score per candidate from `rankings`: [{ scores, weight }], each `scores` an array over the
 * same candidates. `cc`: the weighted sum of the normalised scores, the weights summing to 1;
 * `rrf`: the weighted sum of 1 / (60 + rank).
 */
function fuse(method, rankings) {
  const size = rankings[0]?.scores.length ?? 0;
  const fused = new Float64Array(size);
  const totalWeight = rankings.reduce((n, r) => n + r.weight, 0);
  for (const { scores, weight } of rankings) {
    if (method === 'rrf') {
      ranksOf(scores).forEach((rank, i) => (fused[i] += weight / (RRF_K + rank)));
    } else {
      normalise(scores).forEach((score, i) => (fused[i] += (weight / totalWeight) * score));
    }
  }
  return Array.from(fused);
}

module.exports = { fuse, normalise, ranksOf, RRF_K };
