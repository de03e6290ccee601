'use strict';
// What a ranked search does with the first stage's candidates, merged from every share and in
// its order: the semantic ranking and the reranking order the first RERANK_DEPTH again, those
// past them follow below, and no file fills the first places. Pure, so that the weights can be
// fitted on the very code that ranks (bench/fit_weights.js).
const { WEIGHTS } = require('../rank/features');
const { RERANK_DEPTH, rerank } = require('./rerank');
const { addSignal, fused, rescored } = require('../rank/signals');
const { diversify } = require('./diversity');

const SEMANTIC_WEIGHT = 0.3; // the model's cosine's part in a hybrid ranking

/**
 * `results` (the first stage's, best first, each with its `evidence` when a later stage runs)
 * in their final order for `search`: { query, ranking (see rankingOf), rerank, fusion };
 * `weights` are the reranking's (see features.js); `standingOf(candidates)`, when given, knows
 * the candidates' standing among each other already (see rerank.js).
 */
function laterStages(results, { query, ranking, rerank: reranks, fusion }, weights = WEIGHTS.rerank, standingOf = undefined) {
  const semantic = ranking !== 'lexical';
  // The later stages order the first RERANK_DEPTH again, whatever k is, so that the first
  // results do not depend on how many are asked for; those past them follow in the first
  // stage's order.
  let tail = reranks || semantic ? results.slice(RERANK_DEPTH) : [];
  let order = results.slice(0, results.length - tail.length);
  if (semantic) order = rankSemantically(order, ranking, fusion);
  if (reranks) order = rerank(order, query, fusion, weights, standingOf?.(order));
  if (tail.length > 0 && order.length > 0) {
    // Below the last of those ordered again, at its score.
    const floor = order[order.length - 1].score;
    tail = tail.map((result) => ({ ...result }));
    for (const result of tail) {
      addSignal(result, 'below-reordered', floor - result.score);
      result.score = floor;
    }
  }
  // The places are varied among the first RERANK_DEPTH only: what lies past them depends on k.
  const all = [...order, ...tail];
  return [...diversify(all.slice(0, RERANK_DEPTH)), ...all.slice(RERANK_DEPTH)];
}

// The candidates ordered by the model's cosine with the query ("semantic"), or by that fused
// with BM25 by `fusion` ("hybrid"; a general English model knows code's names less well than
// BM25 does, so it weighs less); ties keep BM25's order. A candidate without a vector counts
// as orthogonal.
function rankSemantically(results, ranking, fusion) {
  const near = (result) => [{ signal: 'cosine', value: result.evidence?.cosine ?? 0, weight: 1 }];
  const scored =
    ranking === 'semantic'
      ? results.map((result) => rescored(result, 0, near(result).map(({ signal, value }) => ({ signal, value, share: value })), 'semantic'))
      : fused(fusion, results, { name: 'first-stage', weight: 1 - SEMANTIC_WEIGHT }, [{ name: 'semantic', weight: SEMANTIC_WEIGHT, parts: near }], 'hybrid');
  return scored.sort((a, b) => b.score - a.score);
}

module.exports = { laterStages };
