'use strict';
// Graph expansion: the definitions that the top results call or are called by, added below
// them when they hold enough of the query, each marked with the result that led to it.
const { MESSAGE } = require('../protocol');
const { PER_SOURCE: PER_SHARE, wholeTerm } = require('../rank/call-terms');
const { WEIGHTS } = require('../rank/features');
const { isTestPath } = require('../rank/test-paths');
const { addSignal } = require('../rank/signals');

const EXPAND_SOURCES = 3; // the top results whose neighbours are looked for
const PER_SOURCE = 2; // neighbours added below one result, at most
// Each neighbour shown takes the place of a ranked result: of ten, one at most, holding three
// quarters of the query's words or more (two places pushed more ranked answers out of the top
// ten than the neighbours brought in; a third of them, at half the words, far more).
const MAX_SHARE = 1 / 10; // of the results shown, the share that neighbours may take at most
const WINDOW = 10; // places: the n-th neighbour is placed among the n-th ten, whatever k is
const MIN_RELEVANCE = 0.75; // the share of the query's words a neighbour must hold
const PULL = 0.5; // how far from the bottom of the list toward its source a neighbour of full relevance rises
const MAX_SAME_NAME = 2; // a called name defined in more places than this, none near the caller, is ambiguous

const keyOf = (chunk) => `${chunk.path}:${chunk.start}`;

// Path, then first line.
const byPlace = (a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : a.start - b.start);

/**
 * The neighbours worth adding below each source: its callers, and the definitions of the names
 * it calls (those near it, or all of them when the name has few definitions), by relevance;
 * `parts` are the shares' answers (see neighboursOf), one entry per source each. Each share
 * gives its best few of each kind; of them all, the best few are kept, as one share would
 * have found them, so that the neighbours do not depend on how many shares there are.
 */
function candidatesOf(parts, sourceCount) {
  const chosen = [];
  for (let s = 0; s < sourceCount; s++) {
    const callees = new Map(); // name -> { count, found }
    let callers = [];
    for (const part of parts) {
      for (const { name, count, found } of part[s].callees) {
        const seen = callees.get(name) ?? { count: 0, found: [] };
        callees.set(name, { count: seen.count + count, found: [...seen.found, ...found] });
      }
      callers.push(...part[s].callers.map((chunk) => ({ ...chunk, relation: 'caller' })));
    }
    for (const entry of callees.values()) entry.found = entry.found.sort((a, b) => b.near - a.near || b.relevance - a.relevance || byPlace(a, b)).slice(0, PER_SHARE);
    callers = callers.sort((a, b) => b.relevance - a.relevance || byPlace(a, b)).slice(0, PER_SHARE);
    const definitions = [...callees.values()].flatMap(({ count, found }) => {
      const near = found.filter((chunk) => chunk.near > 0);
      return (near.length > 0 ? near : count <= MAX_SAME_NAME ? found : []).map(({ near: _, ...chunk }) => ({ ...chunk, relation: 'callee' }));
    });
    // A test or an example that calls a result counts for less, as it does in the ranking.
    const weighed = [...definitions, ...callers].map((chunk) => (isTestPath(chunk.path) ? { ...chunk, relevance: chunk.relevance * WEIGHTS.lexical.test } : chunk));
    const ranked = weighed.filter((chunk) => chunk.relevance >= MIN_RELEVANCE);
    // Ties by path and line: the order the shares answered in is no order.
    const relationOrder = (a, b) => (a.relation === b.relation ? 0 : a.relation === 'callee' ? -1 : 1);
    ranked.sort((a, b) => b.relevance - a.relevance || relationOrder(a, b) || byPlace(a, b));
    chosen.push(ranked);
  }
  return chosen;
}

/** For each of `names`, how many chunks hold it over every share: Map name -> count. */
async function holdersOf(pool, names) {
  const named = names.filter((name) => name !== '' && wholeTerm(name) !== undefined);
  const terms = named.map(wholeTerm);
  const parts = await Promise.all(pool.shares.map((_, i) => pool.request(i, MESSAGE.RANK_STATS, { terms })));
  return new Map(named.map((name, n) => [name, parts.reduce((sum, part) => sum + part.df[n], 0)]));
}

/**
 * `results` (ordered, best first, each with a `score`; those past `k` not shown) with the
 * neighbours of the top ones placed among the first `k`, one in each ten places at most, so
 * that the first ten are the same for any k from 10: the n-th neighbour (from 0) goes among
 * places 10n + 1 to 10n + 10, its score between that of the last of those places and that of
 * its source, the nearer its source the more of the query it holds; it never rises above the
 * result that led to it, nor, past the first ten, above place 10n + 1. Each neighbour carries
 * `via: { relation: "callee" | "caller", path, start, name }` (its source). `search` carries the
 * query's content `words` and the filters `type` and `globs`. A neighbour already among the
 * places up to its own stays where it is; one further down moves up. With `explain`, each
 * neighbour holds the signals of its score and its stage (see signals.js).
 */
async function expandResults(pool, results, k, search, explain = false) {
  const sources = results.slice(0, Math.min(EXPAND_SOURCES, k)).filter((result) => result.kind !== 'window');
  if (sources.length === 0) return results;
  const calls = await Promise.all(
    sources.map((source) => pool.request(pool.owner(source.path), MESSAGE.CALLS, { chunk: { path: source.path, start: source.start, end: source.end, name: source.name } })),
  );
  const holders = await holdersOf(pool, [...new Set([...sources.map((source) => source.name), ...calls.flat().map(({ name }) => name)])]);
  const request = { sources: sources.map((source, i) => ({ path: source.path, start: source.start, name: source.name, calls: calls[i] })), holders, ...search };
  const parts = await Promise.all(pool.shares.map((_, i) => pool.request(i, MESSAGE.NEIGHBOURS, request)));
  const place = new Map(results.map((result, i) => [keyOf(result), i]));
  const chosen = new Map(); // key -> { chunk, relevance, relation, source }, in the order they are placed
  const room = Math.ceil(k * MAX_SHARE);
  candidatesOf(parts, sources.length).forEach((candidates, s) => {
    let taken = 0;
    for (const { relevance, relation, ...chunk } of candidates) {
      if (taken === PER_SOURCE || chosen.size === room) break;
      const key = keyOf(chunk);
      if ((place.get(key) ?? Infinity) < WINDOW * (chosen.size + 1) || chosen.has(key)) continue;
      chosen.set(key, { chunk, relevance, relation, source: sources[s] });
      taken++;
    }
  });
  if (chosen.size === 0) return results;
  const order = results.filter((result) => !chosen.has(keyOf(result)));
  [...chosen.values()].forEach(({ chunk, relevance, relation, source }, n) => {
    const first = WINDOW * n; // the index of its window's first place
    const last = Math.min(WINDOW * (n + 1), order.length) - 1;
    const floor = order[last].score;
    // Past the first ten, no higher than the place above its window.
    const ceiling = n === 0 ? Infinity : order[Math.min(first, order.length) - 1].score;
    const pulled = (source.score - floor) * PULL * relevance;
    const capped = pulled >= ceiling - floor;
    const neighbour = { ...chunk, score: 0, via: { relation, path: source.path, start: source.start, name: source.name } };
    if (explain) Object.assign(neighbour, { signals: [], stage: 'graph-expansion' });
    addSignal(neighbour, 'neighbour-floor', floor);
    addSignal(neighbour, 'neighbour-relevance', capped ? ceiling - floor : pulled, { value: relevance });
    // Above the first result of its window that scores less, or at the window's top when the
    // ceiling held it; at the window's last place at the lowest.
    let at = Math.min(first, order.length);
    if (!capped) while (at < last && order[at].score >= neighbour.score) at++;
    if (at === last && order[at].score > neighbour.score) at++;
    order.splice(at, 0, neighbour);
  });
  return order;
}

module.exports = { expandResults };
