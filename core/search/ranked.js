'use strict';
// A ranked search across the shares: BM25 statistics gathered from every share in a first
// round, then each share's best chunks, merged.
const { MESSAGE } = require('../protocol');
const { expandResults } = require('./expand');
const { WEIGHTS } = require('../rank/features');
const { RERANK_DEPTH, queryKindOf } = require('./rerank');
const { laterStages } = require('./later-stages');
const { abbreviationTerms, contentWords, queryTerms } = require('../rank/tokenize');

const MAX_RESULTS = 1000; // results one answer holds at most, whatever k asks for

/** Path, then first line: the order of ties. */
const compareChunks = (a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0) || a.start - b.start;

/** How far the shares' ranking indexes have come: { indexed, total } files. */
async function indexProgress(pool) {
  const parts = await Promise.all(pool.shares.map((_, i) => pool.request(i, MESSAGE.INDEX_PROGRESS, {})));
  return { indexed: parts.reduce((n, p) => n + p.indexed, 0), total: parts.reduce((n, p) => n + p.total, 0) };
}

/**
 * How `search`'s first stage is ordered again before the reranking: "semantic" (by the model's
 * cosine alone) and "hybrid" (fused with it) as asked; "auto", "lexical" and "pattern" not: in
 * "auto" the model's cosine is one of the reranking's features, weighed as fitted.
 */
function rankingOf(search) {
  return search.mode === 'semantic' || search.mode === 'hybrid' ? search.mode : 'lexical';
}

/**
 * Whether `search` wants the model's cosines: "semantic" and "hybrid"; "auto" where the fitted
 * weight of the cosine for its kind of query is above 0 (or its features are explained).
 */
function wantsModel(search) {
  if (search.mode === 'semantic' || search.mode === 'hybrid') return true;
  return search.mode === 'auto' && search.rerank && (search.explain === true || WEIGHTS.rerank[queryKindOf(search.query)]['evidence-cosine'] > 0);
}

/**
 * The best chunks for `search` ({ query, mode, k, type, globs, pattern, fixedString,
 * resolution, partial, rerank, fusion, expand, explain }), each with its lines to show (and
 * with explain, `explain`: { stage, signals }, see signals.js); `partial` ranks what indexes
 * still being built hold, without waiting for them (and, as a pattern search, expands nothing).
 * `model` (a ModelStage, see model/stage.js), when given and ready, gives the candidates of the
 * later stages their cosine with the query; until it is, a semantic ranking is lexical. Returns
 * { results, ranking (see rankingOf; lexical when the model is not ready), reranked (whether
 * the reranking ran), cosines (whether the model's cosines were read), expanded (whether graph
 * expansion ran), semantic (the model's state, when
 * the search wanted it), timings: milliseconds per stage }. The lines are read after the order
 * is known, so a file changed in between shows its new lines.
 */
async function rankAcross(pool, search, model = null) {
  const began = performance.now();
  const k = Math.min(search.k, MAX_RESULTS);
  const withModel = wantsModel(search) && model !== null;
  const useModel = withModel && model.ready;
  // Without the model's cosines, a semantic ranking would order by nothing: it is lexical.
  const ranking = useModel ? rankingOf(search) : 'lexical';
  const semantic = ranking !== 'lexical';
  // A semantic ranking is the model's alone: no reranking orders it again.
  const reranked = search.rerank && ranking !== 'semantic';
  const words = contentWords(search.query);
  const own = queryTerms(search.query);
  // Terms the query does not spell, each once, at less than a spelled term's weight.
  const added = abbreviationTerms(words, own);
  const terms = [...own, ...added.map((e) => e.term)];
  const weights = added.length > 0 ? [...own.map(() => 1), ...added.map((e) => e.weight)] : null;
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
  const evidence = reranked || semantic ? { words } : undefined;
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
  const timings = { lexical: ranked - began - evidenceMs };
  // The candidates of the later stages meet the model: their vectors made where missing.
  const cosines = useModel && (semantic || reranked) && results.length > 0;
  if (cosines) {
    await model.addCosines(pool, search.query, results.slice(0, RERANK_DEPTH));
    timings.model = performance.now() - ranked;
  }
  const ordering = performance.now();
  results = laterStages(results, { query: search.query, ranking, rerank: reranked, fusion: search.fusion });
  const reordered = performance.now() - ordering;
  if (semantic) timings.semantic = reranked ? 0 : evidenceMs + reordered;
  if (reranked) timings.rerank = evidenceMs + reordered;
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
  // The model loads once this answer is made, and once the index is whole: its load would
  // otherwise take the cores that the answer and the index build need.
  if (withModel && !search.partial) model.start(pool);
  const stage = withModel ? model.describe(search.mode) : undefined;
  return { results: await withLines(pool, shown, search.resolution), ranking, reranked, cosines, expanded, semantic: stage, timings };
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
