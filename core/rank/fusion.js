'use strict';
// Fusion of rankings: several scores of the same candidates made into one. "cc" takes a convex
// combination of the scores, each normalised to [0, 1] over the candidates; "rrf"
// sums reciprocal ranks, 1 / (RRF_K + rank), and so needs no scale at all.

const RRF_K = 60;

const MIN_SPREAD = 10; // candidates needed before the lowest score is taken as the scale's bottom

/**
 * How `scores` are scaled to [0, 1], as { scale, offset } (score * scale + offset): min-max over
 * the candidates; but over fewer than MIN_SPREAD of them, which would stretch a hair's
 * difference to the whole scale, divided by the largest (when none is negative). All 1 when they
 * are equal.
 */
function scaleOf(scores) {
  let min = Infinity;
  let max = -Infinity;
  for (const score of scores) {
    if (score < min) min = score;
    if (score > max) max = score;
  }
  if (scores.length < MIN_SPREAD && min >= 0) return max > 0 ? { scale: 1 / max, offset: 0 } : { scale: 0, offset: 1 };
  return max > min ? { scale: 1 / (max - min), offset: -min / (max - min) } : { scale: 0, offset: 1 };
}

/** `scores` scaled to [0, 1] (see scaleOf). */
function normalise(scores) {
  const { scale, offset } = scaleOf(scores);
  return scores.map((score) => score * scale + offset);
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
 * How each of `rankings` ([{ scores, weight }], each `scores` an array over the same
 * candidates) makes the fused score: per ranking, a `factor` its scores are multiplied by and,
 * per candidate, a `constant` added, so that candidate i's fused score is the sum over the
 * rankings of factor * scores[i] + constants[i]. `cc`: the normalised scores, the weights
 * summing to 1; `rrf`: weight / (60 + rank), all in the constant (and the `ranks`).
 */
function fusionParts(method, rankings) {
  const totalWeight = rankings.reduce((n, r) => n + r.weight, 0);
  return rankings.map(({ scores, weight }) => {
    if (method === 'rrf') {
      const ranks = ranksOf(scores);
      return { factor: 0, constants: ranks.map((rank) => weight / (RRF_K + rank)), ranks };
    }
    const { scale, offset } = scaleOf(scores);
    const share = weight / totalWeight;
    return { factor: share * scale, constants: scores.map(() => share * offset) };
  });
}

/**
 * One score per candidate from `rankings`: [{ scores, weight }], each `scores` an array over the
 * same candidates. `cc`: the weighted sum of the normalised scores, the weights summing to 1;
 * `rrf`: the weighted sum of 1 / (60 + rank).
 */
function fuse(method, rankings) {
  const size = rankings[0]?.scores.length ?? 0;
  const fused = new Float64Array(size);
  fusionParts(method, rankings).forEach(({ factor, constants }, r) => {
    const { scores } = rankings[r];
    for (let i = 0; i < size; i++) fused[i] += factor * scores[i] + constants[i];
  });
  return Array.from(fused);
}

module.exports = { fuse, fusionParts, normalise, ranksOf, RRF_K };
