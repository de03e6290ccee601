'use strict';
// A ranked search across the shares: BM25 statistics gathered from every share in a first
// round, then each share's best chunks, merged.
const { MESSAGE } = require('../protocol');
const { expandResults } = require('./expand');
const { RERANK_DEPTH } = require('./rerank');
const { laterStages } = require('./later-stages');
const { semanticQuery } = require('./semantic');
const { abbreviationTerms, contentWords, queryTerms, readsAsQuestion } = require('../rank/tokenize');

const MAX_RESULTS = 1000; // results one answer holds at most, whatever k asks for

/** Path, then first line: the order of ties. */
const compareChunks = (a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0) || a.start - b.start;

/** How far the shares' ranking indexes have come: { indexed, total } files. */
async function indexProgress(pool) {
  const parts = await Promise.all(pool.shares.map((_, i) => pool.request(i, MESSAGE.INDEX_PROGRESS, {})));
  return { indexed: parts.reduce((n, p) => n + p.indexed, 0), total: parts.reduce((n, p) => n + p.total, 0) };
}

/**
 * How `search` is ranked: "semantic" and "hybrid" as asked; "auto" is hybrid for a question and
 * lexical for an identifier or keywords, whose own words BM25 already finds; "lexical" and
 * "pattern" lexically.
 */
function rankingOf(search) {
  if (search.mode === 'semantic' || search.mode === 'hybrid') return search.mode;
  return search.mode === 'auto' && readsAsQuestion(search.query) ? 'hybrid' : 'lexical';
}

/**
 * The best chunks for `search` ({ query, mode, k, type, globs, pattern, fixedString,
 * resolution, partial, rerank, lateInteraction, fusion, expand, explain }), each with its lines
 * to show (and with explain, `explain`: { stage, signals }, see signals.js);
 * `partial` ranks what indexes still being built hold, without waiting for them (and, as a
 * pattern search, expands nothing). Returns { results, ranking (see rankingOf), expanded
 * (whether graph expansion ran), timings: milliseconds per stage }. The lines are read after
 * the order is known, so a file changed in between shows its new lines.
 */
async function rankAcross(pool, search) {
  const began = performance.now();
  const k = Math.min(search.k, MAX_RESULTS);
  const ranking = rankingOf(search);
  const semantic = ranking !== 'lexical';
  const words = contentWords(search.query);
  const own = queryTerms(search.query);
  // A semantic ranking widens the query with the pieces nearest to its words.
  const widened = semantic ? semanticQuery(words, own) : { vector: null, expansion: [] };
  // Terms the query does not spell, each once, at less than a spelled term's weight.
  const added = [...new Map([...widened.expansion, ...abbreviationTerms(words, own)].map((e) => [e.term, e])).values()];
  const terms = [...own, ...added.map((e) => e.term)];
  const weights = added.length > 0 ? [...own.map(() => 1), ...added.map((e) => e.weight)] : null;
  const semanticMs = performance.now() - began;
  const shares = pool.shares.map((_, i) => i);
  const parts = await Promise.all(shares.map((i) => pool.request(i, MESSAGE.RANK_STATS, { terms, partial: search.partial })));
  const count = parts.reduce((n, p) => n + p.count, 0);
  const global = {
    count,
    avgLength: parts.reduce((n, p) => n + p.totalLength, 0) / Math.max(1, count),
    df: terms.map((_, i) => parts.reduce((n, p) => n + p.df[i], 0)),
  };
  // The later stages read more candidates than are asked for (a reranking and a semantic
  // ranking with their evidence), and order the first RERANK_DEPTH of them whatever k is.
  const depth = Math.max(k, RERANK_DEPTH);
  const evidence =
    search.rerank || semantic ? { words, lateInteraction: search.rerank && search.lateInteraction, queryVector: widened.vector } : undefined;
  // The index holds no word of one letter: a query of such words (g) finds the chunks that hold
  // them as words, by a pattern, and names them as any query does.
  const letters = terms.length === 0 && search.pattern === undefined ? oneLetterPattern(search.query) : undefined;
  const pattern = letters ?? search.pattern;
  const fixedString = letters === undefined ? search.fixedString : false;
  const answers = await Promise.all(
    shares.map((i) =>
      pool.request(i, MESSAGE.RANK, {
        search: { ...search, pattern, fixedString, k: depth, terms, weights, global, evidence, explain: search.explain === true },
        partial: search.partial,
      }),
    ),
  );
  let results = answers.flatMap((answer) => answer.results);
  results.sort((a, b) => b.score - a.score || compareChunks(a, b));
  results = results.slice(0, depth);
  const ranked = performance.now();
  // The evidence is read on the shares at once, after their BM25: the slowest share's time is
  // what it cost.
  const evidenceMs = Math.max(0, ...answers.map((answer) => answer.evidenceMs));
  const timings = { lexical: ranked - began - evidenceMs - semanticMs };
  results = laterStages(results, { query: search.query, ranking, rerank: search.rerank, fusion: search.fusion });
  const reordered = performance.now() - ranked;
  if (semantic) timings.semantic = semanticMs + (search.rerank ? 0 : evidenceMs + reordered);
  if (search.rerank) timings.rerank = evidenceMs + reordered;
  // A neighbour meets the type and glob filters as any result does; a pattern's filter would
  // read every file again, so a pattern search is not expanded.
  const expanded = search.expand && !search.partial && pattern === undefined && results.length > 0;
  if (expanded) {
    const expanding = performance.now();
    results = await expandResults(pool, results, k, { words, type: search.type, globs: search.globs }, search.explain === true);
    timings.expand = performance.now() - expanding;
  }
  for (const name of Object.keys(timings)) timings[name] = Math.round(timings[name] * 10) / 10;
  // With explain, each result says which stage placed it and the signals that make its score.
  const shown = results
    .slice(0, k)
    .map(({ evidence, signals, stage, ...result }) => (signals === undefined ? result : { ...result, explain: { stage, signals, evidence } }));
  return { results: await withLines(pool, shown, search.resolution), ranking, expanded, timings };
}

// The pattern of a query's words as whole words in any case (g, x y), or undefined when it has none.
function oneLetterPattern(query) {
  const words = query.match(/[A-Za-z0-9]+/g);
  return words === null ? undefined : `(?i)\\b(?:${[...new Set(words)].join('|')})\\b`;
}

// `results` with the lines each shows at `resolution` and its signature, read by the shares
// that hold them.
async function withLines(pool, results, resolution) {
  const owners = results.map((result) => pool.owner(result.path));
  const rendered = await Promise.all(
    pool.shares.map((_, i) => {
      const chunks = results.filter((_, n) => owners[n] === i).map(({ path, start, end, kind, docStart }) => ({ path, start, end, kind, docStart }));
      return chunks.length === 0 ? { rendered: [] } : pool.request(i, MESSAGE.RENDER, { chunks, resolution });
    }),
  );
  const next = rendered.map(() => 0);
  return results.map((result, n) => ({ ...result, ...rendered[owners[n]].rendered[next[owners[n]]++] }));
}

module.exports = { rankAcross, rankingOf, indexProgress, MAX_RESULTS };
