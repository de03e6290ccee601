'use strict';
// A score as a sum of named signals, so that a maintainer can read what placed a result: every
// change the first stage and the reranking make to a score goes through add(signal, value).
// With explain, each result keeps its signals ({ signal, value, share }: `value` as the stage
// that added it measured it, `share` what it adds to the result's score now); the shares add up
// to the score. Without, only the sum is kept.
const { fusionParts } = require('./fusion');

class Tally {
  /**
   * A tally of features weighed by `weights` (feature name -> weight, see features.js) that
   * keeps its signals when `explain`.
   */
  constructor(explain, weights) {
    this.explain = explain;
    this.weights = weights;
    this.score = 0;
    this.signals = null;
  }

  /** Starts the next candidate's score at 0. */
  reset() {
    this.score = 0;
    if (this.explain) this.signals = [];
  }

  /** Adds the feature `signal` of `value`: its weight times the value. */
  add(signal, value) {
    const share = this.weights[signal] * value;
    this.score += share;
    if (this.explain && value !== 0) this.signals.push({ signal, value, share });
  }

  /** Scales the score so far by the weight of the feature `signal`, which the candidate has. */
  scale(signal) {
    const share = this.score * (this.weights[signal] - 1);
    this.score += share;
    if (this.explain) this.signals.push({ signal, value: 1, share });
  }

  /**
   * The score of `features` ([{ signal, value }] in the order they were added, as an explained
   * tally keeps them) under `weights`; `scales` is the set of the features that scale.
   */
  static replay(features, weights, scales) {
    let score = 0;
    for (const { signal, value } of features) score += scales.has(signal) ? score * (weights[signal] - 1) : weights[signal] * value;
    return score;
  }
}

/**
 * Adds `share` to `result.score` as `signal` (measured as `value`), and to its signals when it
 * keeps them; `stage`, when given, is the stage that has now placed it.
 */
function addSignal(result, signal, share, { value = share, stage } = {}) {
  result.score += share;
  if (result.signals !== undefined && share !== 0) result.signals.push({ signal, value, share });
  if (stage !== undefined && result.stage !== undefined) result.stage = stage;
}

/**
 * A new score for `result` from its old one: each old signal's share times `factor`, then
 * `parts` ([{ signal, value, share }]) added. Returns the result with its new `score` (and
 * signals and `stage`, when it keeps them); `result` itself is left as it was.
 */
function rescored(result, factor, parts, stage) {
  const score = result.score * factor + parts.reduce((n, part) => n + part.share, 0);
  if (result.signals === undefined) return { ...result, score };
  const signals = result.signals.map((s) => ({ ...s, share: s.share * factor }));
  for (const part of parts) if (part.share !== 0 || part.value !== 0) signals.push(part);
  return { ...result, score, signals, stage };
}

/**
 * `results` with new scores, `results`' own scores (named `own.name`, at `own.weight`) fused by
 * `method` (see fusion.js) with the scores of `others` ([{ name, weight, parts(result) }]: a
 * score is the sum of its parts, [{ signal, value, weight }], each value times its weight), in
 * their order; `stage` is the stage that placed them. Each old signal keeps its part of the
 * fused score, and each part of the others adds its own; a ranking's offset (cc) or rank (rrf)
 * is a signal of its own.
 */
function fused(method, results, own, others, stage) {
  const parts = results.map((result) => others.map((other) => other.parts(result)));
  const scoreOf = (list) => list.reduce((n, part) => n + part.weight * part.value, 0);
  const made = fusionParts(method, [
    { scores: results.map((r) => r.score), weight: own.weight },
    ...others.map((other, o) => ({ scores: parts.map((list) => scoreOf(list[o])), weight: other.weight })),
  ]);
  const constantOf = (r, name, i) =>
    method === 'rrf'
      ? { signal: `${name}-rank`, value: made[r].ranks[i], share: made[r].constants[i] }
      : { signal: `${name}-offset`, value: made[r].constants[i], share: made[r].constants[i] };
  return results.map((result, i) => {
    const added = [constantOf(0, own.name, i)];
    others.forEach((other, o) => {
      for (const part of parts[i][o]) added.push({ signal: part.signal, value: part.value, share: made[o + 1].factor * part.weight * part.value });
      added.push(constantOf(o + 1, other.name, i));
    });
    return rescored(result, made[0].factor, added, stage);
  });
}

module.exports = { Tally, addSignal, fused, rescored };
