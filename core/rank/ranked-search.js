'use strict';
// A ranked search across the shares: BM25 statistics gathered from every share in a first
// round, then each share's best chunks, merged.
const { MESSAGE } = require('../workers/protocol');
const { compareChunks } = require('./rank-index');
const { queryTerms } = require('./tokenize');

const MAX_RESULTS = 1000; // results one answer holds at most, whatever k asks for

/** How far the shares' ranking indexes have come: { indexed, total } files. */
async function indexProgress(pool) {
  const parts = await Promise.all(pool.shares.map((_, i) => pool.request(i, MESSAGE.INDEX_PROGRESS, {})));
  return { indexed: parts.reduce((n, p) => n + p.indexed, 0), total: parts.reduce((n, p) => n + p.total, 0) };
}

/**
 * The best chunks for `search` ({ query, k, type, globs, pattern, fixedString, resolution,
 * partial }); `partial` ranks what indexes still being built hold, without waiting for them.
 */
async function rankAcross(pool, search) {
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
  const answers = await Promise.all(shares.map((i) => pool.request(i, MESSAGE.RANK, { search: { ...search, k, terms, global }, partial: search.partial })));
  const results = answers.flatMap((answer) => answer.results);
  results.sort((a, b) => b.score - a.score || compareChunks(a, b));
  return results.slice(0, k);
}

module.exports = { rankAcross, indexProgress, MAX_RESULTS };
