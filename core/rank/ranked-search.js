'use strict';
// A ranked search across the shares: BM25 statistics gathered from every share in a first
// round, then each share's best chunks, merged.
const { MESSAGE } = require('../workers/protocol');
const { compareChunks } = require('./rank-index');
const { RERANK_DEPTH, rerank } = require('./rerank');
const { contentWords, queryTerms } = require('./tokenize');

const MAX_RESULTS = 1000; // results one answer holds at most, whatever k asks for

/** How far the shares' ranking indexes have come: { indexed, total } files. */
async function indexProgress(pool) {
  const parts = await Promise.all(pool.shares.map((_, i) => pool.request(i, MESSAGE.INDEX_PROGRESS, {})));
  return { indexed: parts.reduce((n, p) => n + p.indexed, 0), total: parts.reduce((n, p) => n + p.total, 0) };
}

/**
 * The best chunks for `search` ({ query, k, type, globs, pattern, fixedString, resolution,
 * partial, rerank, lateInteraction, fusion }); `partial` ranks what indexes still being built
 * hold, without waiting for them. Returns { results, timings }: milliseconds per stage.
 */
async function rankAcross(pool, search) {
  const began = performance.now();
  const k = Math.min(search.k, MAX_RESULTS);
  const terms = queryTerms(search.query);
  const shares = pool.shares.map((_, i) => i);
  const parts = await Promise.all(shares.map((i) => pool.request(i, MESSAGE.RANK_STATS, { terms, partial: search.partial })));
  const count = parts.reduce((n, p) => n + p.count, 0);
  const global = {
    count,
    avgLength: parts.reduce((n, p) => n + p.totalLength, 0) / Math.max(1, count),
    df: terms.map((_, i) => parts.reduce((n, p) => n + p.df[i], 0)),
  };
  // A reranking reads more candidates than are asked for, with their evidence.
  const depth = search.rerank ? Math.max(k, RERANK_DEPTH) : k;
  const evidence = search.rerank ? { words: contentWords(search.query), lateInteraction: search.lateInteraction } : undefined;
  const answers = await Promise.all(shares.map((i) => pool.request(i, MESSAGE.RANK, { search: { ...search, k: depth, terms, global, evidence }, partial: search.partial })));
  let results = answers.flatMap((answer) => answer.results);
  results.sort((a, b) => b.score - a.score || compareChunks(a, b));
  results = results.slice(0, depth);
  const ranked = performance.now();
  // The evidence is read on the shares at once, after their BM25: the slowest share's time is
  // what it cost.
  const evidenceMs = Math.max(0, ...answers.map((answer) => answer.evidenceMs));
  const timings = { lexical: ranked - began - evidenceMs };
  if (search.rerank) {
    results = rerank(results, search.query, search.fusion);
    timings.rerank = evidenceMs + (performance.now() - ranked);
  }
  for (const name of Object.keys(timings)) timings[name] = Math.round(timings[name] * 10) / 10;
  return { results: results.slice(0, k).map(({ evidence: _, ...result }) => result), timings };
}

module.exports = { rankAcross, indexProgress, MAX_RESULTS };
