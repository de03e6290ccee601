'use strict';
// Graph expansion: the definitions that the top results call or are called by, added below
// them when they hold enough of the query, each marked with the result that led to it.
const { MESSAGE } = require('../workers/protocol');
const { isTestPath, TEST_WEIGHT } = require('./test-paths');

const EXPAND_SOURCES = 3; // the top results whose neighbours are looked for
const PER_SOURCE = 2; // neighbours added below one result, at most
// Each neighbour shown takes the place of a ranked result: of ten, one at most, holding three
// quarters of the query's words or more (two places pushed more ranked answers out of the top
// ten than the neighbours brought in; a third of them, at half the words, far more).
const MAX_SHARE = 1 / 10; // of the results shown, the share that neighbours may take at most
const MIN_RELEVANCE = 0.75; // the share of the query's words a neighbour must hold
const PULL = 0.5; // how far from the bottom of the list toward its source a neighbour of full relevance rises
const MAX_SAME_NAME = 2; // a called name defined in more places than this, none near the caller, is ambiguous

const keyOf = (chunk) => `${chunk.path}:${chunk.start}`;

/**
 * The neighbours worth adding below each source: its callers, and the definitions of the names
 * it calls (those near it, or all of them when the name has few definitions), by relevance;
 * `parts` are the shares' answers (see neighboursOf), one entry per source each.
 */
function candidatesOf(parts, sourceCount) {
  const chosen = [];
  for (let s = 0; s < sourceCount; s++) {
    const callees = new Map(); // name -> { count, found }
    const callers = [];
    for (const part of parts) {
      for (const { name, count, found } of part[s].callees) {
        const seen = callees.get(name) ?? { count: 0, found: [] };
        callees.set(name, { count: seen.count + count, found: [...seen.found, ...found] });
      }
      callers.push(...part[s].callers.map((chunk) => ({ ...chunk, relation: 'caller' })));
    }
    const definitions = [...callees.values()].flatMap(({ count, found }) => {
      const near = found.filter((chunk) => chunk.near > 0);
      return (near.length > 0 ? near : count <= MAX_SAME_NAME ? found : []).map(({ near: _, ...chunk }) => ({ ...chunk, relation: 'callee' }));
    });
    // A test or an example that calls a result counts for less, as it does in the ranking.
    const weighed = [...definitions, ...callers].map((chunk) => (isTestPath(chunk.path) ? { ...chunk, relevance: chunk.relevance * TEST_WEIGHT } : chunk));
    const ranked = weighed.filter((chunk) => chunk.relevance >= MIN_RELEVANCE);
    ranked.sort((a, b) => b.relevance - a.relevance || (a.relation === b.relation ? 0 : a.relation === 'callee' ? -1 : 1));
    chosen.push(ranked);
  }
  return chosen;
}

/**
 * `results` (ordered, best first, each with a `score`; those past `k` not shown) with the
 * neighbours of the top ones placed among the first `k`: a neighbour's score lies between that
 * of the k-th result and that of its source, the nearer its source the more of the query it
 * holds, so that it never rises above the result that led to it. Each neighbour carries
 * `via: { relation: "callee" | "caller", path, start, name }` (its source). `search` carries
 * the query's content `words` and the filters `type` and `globs`. A neighbour already among
 * the first k stays where it is; one further down moves up.
 */
async function expandResults(pool, results, k, search) {
  const sources = results.slice(0, Math.min(EXPAND_SOURCES, k)).filter((result) => result.kind !== 'window');
  if (sources.length === 0) return results;
  const calls = await Promise.all(
    sources.map((source) => pool.request(pool.owner(source.path), MESSAGE.CALLS, { chunk: { path: source.path, start: source.start, end: source.end, name: source.name } })),
  );
  const request = { sources: sources.map((source, i) => ({ path: source.path, start: source.start, name: source.name, calls: calls[i] })), ...search };
  const parts = await Promise.all(pool.shares.map((_, i) => pool.request(i, MESSAGE.NEIGHBOURS, request)));
  const shown = new Set(results.slice(0, k).map(keyOf));
  const floor = results[Math.min(k, results.length) - 1].score;
  const added = new Map(); // key -> neighbour
  const room = Math.ceil(k * MAX_SHARE);
  candidatesOf(parts, sources.length).forEach((candidates, s) => {
    const source = sources[s];
    let taken = 0;
    for (const { relevance, relation, ...chunk } of candidates) {
      if (taken === PER_SOURCE || added.size === room) break;
      const key = keyOf(chunk);
      if (shown.has(key) || added.has(key)) continue;
      const score = floor + (source.score - floor) * PULL * relevance;
      added.set(key, { ...chunk, score, via: { relation, path: source.path, start: source.start, name: source.name } });
      taken++;
    }
  });
  if (added.size === 0) return results;
  // Stable: a neighbour whose score equals a result's comes after it.
  const merged = [...results.filter((result) => !added.has(keyOf(result))), ...added.values()];
  return merged.sort((a, b) => b.score - a.score);
}

module.exports = { expandResults };
