#!/usr/bin/env node
'use strict';
// Fits the ranking's weights (core/rank/weights.json) on the development set.
//
//   node bench/fit_weights.js collect [--set FILE] [--out FILE]
//     asks the server of each tree of the set for each query's first 100 candidates with their
//     features (explain=true), and writes them with the expected answers (default
//     bench/fit/dev-candidates.json.gz).
//   node bench/fit_weights.js fit [--data FILE] [--start FILE] [--out FILE] [--folds N]
//     fits the weights from --start (default bench/fit/start-weights.json) by coordinate ascent
//     and writes them (default core/rank/weights.json); with --folds, first reports the
//     cross-validated score: the trees split into N groups, each scored with weights fitted on
//     the others.
//   node bench/fit_weights.js score [--data FILE] [--weights FILE]
//     scores weights on collected data (the held-out set's, for a check), per tree.
//   node bench/fit_weights.js table [--weights FILE]
//     prints the features and their weights as Markdown tables (docs/ranking.md holds them).
//
// Why coordinate ascent: the objective (the mean over code bases of the answer's reciprocal rank
// and the files' NDCG, both of the first ten) is what we report and is not smooth; the model has
// a few dozen weights, some of them scales and some inside a normalised fusion, which a direct
// search over each weight in turn handles as they are, and whose result stays readable. Each
// code base weighs the same in the objective, however many queries it has, so that no one tree
// decides a weight; cross-validation holds out whole code bases.
//
// The fit scores candidates with the server's own code: Tally.replay for the first stage and
// laterStages (the reranking and the diversity rule) for the rest.
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { spawnSync, execFileSync } = require('node:child_process');
const zlib = require('node:zlib');
const { LEXICAL_FEATURES, RERANK_FEATURES, QUERY_KINDS, loadWeights } = require('../core/rank/features');
const { Tally } = require('../core/rank/signals');
const { laterStages } = require('../core/search/later-stages');
const { queryKindOf, standingOf } = require('../core/search/rerank');
const { rankingOf } = require('../core/search/ranked');
const { MODEL_ENV } = require('./model_env');
const { namesMatch, ndcgAt10 } = require('./relevance_metrics');

const ROOT = path.dirname(__dirname);
const CANDIDATES = 100;
const SCALES = new Set(LEXICAL_FEATURES.filter((f) => f.kind === 'scale').map((f) => f.name));
const LEXICAL_NAMES = LEXICAL_FEATURES.map((f) => f.name);
const LEXICAL_INDEX = new Map(LEXICAL_NAMES.map((name, i) => [name, i]));
const EVIDENCE = ['name', 'doc', 'near', 'cosine'];

// ---- collecting -------------------------------------------------------------------------

function ask(socketPath, params) {
  const query = Object.entries(params)
    .map(([k, v]) => `${k}=${encodeURIComponent(v)}`)
    .join('&');
  return new Promise((resolve, reject) => {
    const request = http.get({ socketPath, path: `/search?${query}`, headers: { Host: 'l' } }, (response) => {
      let body = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => (body += chunk));
      response.on('end', () => resolve(JSON.parse(body)));
    });
    request.on('error', reject);
  });
}

async function collect(setFile, outFile) {
  const set = JSON.parse(fs.readFileSync(setFile, 'utf8'));
  const client = path.join(ROOT, 'build', 'release', 'nuvra-search');
  const tag = crypto.createHash('sha1').update(ROOT).digest('hex').slice(0, 8);
  const queries = [];
  for (const tree of Object.keys(set.trees)) {
    const env = { PATH: process.env.PATH, ...MODEL_ENV, NUVRA_SEARCH_SOCKET_PATH: `/tmp/nuvra-fit-${tag}-${tree}.sock`, XDG_CACHE_HOME: `/tmp/nuvra-fit-${tag}-cache` };
    const cwd = set.trees[tree];
    const mine = set.queries.filter(([t]) => t === tree);
    if (mine.length === 0) continue;
    spawnSync(client, ['--stop'], { cwd, env });
    // A whole index: wait while answers say they are partial.
    for (;;) {
      const done = spawnSync(client, [mine[0][2], '--json', '-k', '1'], { cwd, env, encoding: 'utf8' });
      if (done.status !== 0) throw new Error(`${tree}: ${done.stderr}`);
      if (!('partial' in JSON.parse(done.stdout))) break;
      execFileSync('sleep', ['1']);
    }
    // And the model ready (the first ranked search that wants it starts its load), or known to
    // be unavailable: the candidates are collected with its cosines.
    for (;;) {
      const answer = await ask(env.NUVRA_SEARCH_SOCKET_PATH, { q: mine[0][2], k: 1, format: 'json', explain: 'true', color: 'false', decorate: 'false' });
      const state = answer.semantic?.state;
      if (state === undefined || state === 'ready' || state === 'off' || state === 'unavailable') {
        console.error(`${tree}: the model is ${state ?? 'not asked for'}`);
        break;
      }
      execFileSync('sleep', ['1']);
    }
    for (const [, kind, query, expected] of mine) {
      const answer = await ask(env.NUVRA_SEARCH_SOCKET_PATH, { q: query, k: CANDIDATES, format: 'json', explain: 'true', expand: 'false', color: 'false', decorate: 'false' });
      const paths = [];
      const pathIndex = new Map();
      const candidates = answer.results.map((r) => {
        if (!pathIndex.has(r.path)) pathIndex.set(r.path, paths.push(r.path) - 1);
        const features = r.explain.signals.filter((s) => LEXICAL_INDEX.has(s.signal)).map((s) => [LEXICAL_INDEX.get(s.signal), s.value]);
        const evidence = r.explain.evidence ?? {};
        return { p: pathIndex.get(r.path), s: r.start, n: r.name, k: r.kind, o: evidence.owner ?? '', f: features, e: EVIDENCE.map((e) => evidence[e] ?? 0) };
      });
      queries.push({ tree, kind, query, expected, ranking: answer.ranking ?? rankingOf({ query, mode: 'auto' }), paths, candidates });
    }
    spawnSync(client, ['--stop'], { cwd, env });
    console.error(`${tree}: ${mine.length} queries`);
  }
  fs.mkdirSync(path.dirname(outFile), { recursive: true });
  fs.writeFileSync(outFile, zlib.gzipSync(JSON.stringify({ about: `candidates of ${path.basename(setFile)}`, features: LEXICAL_NAMES, queries }), { level: 9 }));
}

// ---- scoring ------------------------------------------------------------------------------

const readData = (file) => JSON.parse(zlib.gunzipSync(fs.readFileSync(file)).toString('utf8'));

/** What the scoring of one query needs, worked out once: its candidates as results, its labels. */
function prepare(q) {
  const features = q.candidates.map((c) => c.f.map(([i, value]) => ({ signal: LEXICAL_NAMES[i], value })));
  const expectedFiles = new Set(q.expected.map(([file]) => file));
  return {
    q,
    features,
    isAnswer: q.candidates.map((c) => q.expected.some(([file, name]) => q.paths[c.p] === file && namesMatch(c.n, name))),
    isAnswerFile: (file) => expectedFiles.has(file),
    relevantFiles: expectedFiles.size,
    standing: new Map(), // pool (ids) -> each candidate's standing
    present: new Set(features.flat().map((f) => f.signal)), // the first-stage features its candidates have
  };
}

/** { mrr, ndcg } of one prepared query under `weights`. */
function scoreQuery(prepared, weights) {
  const { q } = prepared;
  const results = q.candidates.map((c, i) => ({
    id: i,
    path: q.paths[c.p],
    start: c.s,
    name: c.n,
    kind: c.k,
    score: Tally.replay(prepared.features[i], weights.lexical, SCALES),
    evidence: { name: c.e[0], doc: c.e[1], near: c.e[2], cosine: c.e[3], owner: c.o },
  }));
  results.sort((a, b) => b.score - a.score || (a.path < b.path ? -1 : a.path > b.path ? 1 : 0) || a.start - b.start);
  const standing = (pool) => {
    const key = pool.map((r) => r.id).sort((a, b) => a - b).join(',');
    let known = prepared.standing.get(key);
    if (known === undefined) {
      const found = standingOf(pool, q.query);
      known = new Map(pool.map((r, i) => [r.id, found[i]]));
      prepared.standing.set(key, known);
    }
    return pool.map((r) => known.get(r.id));
  };
  const order = laterStages(results, { query: q.query, ranking: q.ranking, rerank: true, fusion: 'cc' }, weights.rerank, standing).slice(0, 10);
  const at = order.findIndex((r) => prepared.isAnswer[r.id]);
  const files = [...new Set(order.map((r) => r.path))];
  return { mrr: at === -1 ? 0 : 1 / (at + 1), ndcg: ndcgAt10(files, prepared.isAnswerFile, prepared.relevantFiles) };
}

/** The objective: over trees, the mean of each tree's mean of (MRR@10 + NDCG@10) / 2. */
function objective(prepared, weights, detail = false) {
  const byTree = new Map();
  for (const p of prepared) {
    const { mrr, ndcg } = scoreQuery(p, weights);
    const row = byTree.get(p.q.tree) ?? { n: 0, mrr: 0, ndcg: 0 };
    row.n++;
    row.mrr += mrr;
    row.ndcg += ndcg;
    byTree.set(p.q.tree, row);
  }
  let total = 0;
  for (const row of byTree.values()) total += (row.mrr + row.ndcg) / 2 / row.n;
  const value = total / Math.max(1, byTree.size);
  return detail ? { value, byTree } : value;
}

// ---- fitting ------------------------------------------------------------------------------

// Every weight the fit may move: [path in the weights, range].
function parameters() {
  const list = LEXICAL_FEATURES.map((f) => ({ at: ['lexical', f.name], range: f.range }));
  for (const kind of QUERY_KINDS) for (const f of RERANK_FEATURES) list.push({ at: ['rerank', kind, f.name], range: f.range });
  return list;
}

const get = (weights, at) => at.reduce((o, key) => o[key], weights);
function set(weights, at, value) {
  const copy = JSON.parse(JSON.stringify(weights));
  at.slice(0, -1).reduce((o, key) => o[key], copy)[at[at.length - 1]] = value;
  return copy;
}

// Three significant digits, so that the fitted table reads plainly and reproduces exactly.
const round = (x) => (x === 0 ? 0 : Number(x.toPrecision(3)));

// The values tried for a weight now at `value`.
function stepsFrom(value, [lo, hi]) {
  const tried = value === 0 ? [0.25, 0.5, 1, 2, 4, -0.25, -0.5, -1, -2, -4] : [0, 0.25, 0.5, 0.75, 0.9, 1.1, 1.25, 1.5, 2, 4].map((f) => value * f);
  if (hi === 1) tried.push(0.2, 0.4, 0.6, 0.8, 1);
  return [...new Set(tried.map(round))].filter((v) => v >= lo && v <= hi && v !== value);
}

// Whether a change of the weight at `at` can move the order of query `p`: a first-stage weight
// whose feature none of its candidates has, or another kind of query's reranking weight, cannot.
function moves(p, at) {
  if (at[0] === 'rerank') return queryKindOf(p.q.query) === at[1];
  return p.present.has(at[1]);
}

/** Weights fitted on `prepared` from `start`, by rounds of coordinate ascent. */
function fit(prepared, start, { rounds = 4, log = () => {} } = {}) {
  let weights = JSON.parse(JSON.stringify(start));
  // Each query's part of the objective under the weights so far: a step scores again only the
  // queries whose order it can move.
  const trees = [...new Set(prepared.map((p) => p.q.tree))];
  const perTree = new Map(trees.map((tree) => [tree, prepared.filter((p) => p.q.tree === tree).length]));
  const part = (p, w) => {
    const { mrr, ndcg } = scoreQuery(p, w);
    return (mrr + ndcg) / 2 / perTree.get(p.q.tree) / trees.length;
  };
  let parts = prepared.map((p) => part(p, weights));
  const total = (list) => list.reduce((n, x) => n + x, 0);
  let best = total(parts);
  log(`start ${best.toFixed(4)}`);
  for (let round_ = 0; round_ < rounds; round_++) {
    let moved = false;
    for (const { at, range } of parameters()) {
      const now = get(weights, at);
      const affected = prepared.map((p, i) => (moves(p, at) ? i : -1)).filter((i) => i !== -1);
      if (affected.length === 0) continue;
      for (const value of stepsFrom(now, range)) {
        const tried = set(weights, at, value);
        const next = parts.slice();
        for (const i of affected) next[i] = part(prepared[i], tried);
        const score = total(next);
        if (score > best + 1e-6) {
          best = score;
          weights = tried;
          parts = next;
          moved = true;
        }
      }
      if (get(weights, at) !== now) log(`${at.join('.')}: ${now} -> ${get(weights, at)} (${best.toFixed(4)})`);
    }
    if (!moved) break;
  }
  return { weights, score: best };
}

/** The trees split into `folds` groups, in name order, round robin. */
function foldsOf(prepared, folds) {
  const trees = [...new Set(prepared.map((p) => p.q.tree))].sort();
  return Array.from({ length: folds }, (_, f) => new Set(trees.filter((_, i) => i % folds === f)));
}

const checksum = (weights) => crypto.createHash('sha256').update(JSON.stringify(weights)).digest('hex').slice(0, 16);

/** The weights table to save: the weights, and what they were fitted on. */
function table(weights, about) {
  return { fitted: about, lexical: weights.lexical, rerank: weights.rerank };
}

function printTable(weights) {
  const how = (f) => (f.kind === 'scale' ? 'x' : f.kind === 'fuse' ? 'share' : '+');
  console.log('| first stage | | weight | what it is |\n|---|---|---:|---|');
  for (const f of LEXICAL_FEATURES) console.log(`| \`${f.name}\` | ${how(f)} | ${weights.lexical[f.name]} | ${f.about} |`);
  console.log(`\n| reranking | | ${QUERY_KINDS.join(' | ')} | what it is |\n|---|---|${QUERY_KINDS.map(() => '---:|').join('')}---|`);
  for (const f of RERANK_FEATURES) console.log(`| \`${f.name}\` | ${how(f)} | ${QUERY_KINDS.map((kind) => weights.rerank[kind][f.name]).join(' | ')} | ${f.about} |`);
}

function main() {
  const args = process.argv.slice(2);
  const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
  const data = option('--data', path.join(__dirname, 'fit', 'dev-candidates.json.gz'));
  if (args[0] === 'collect') {
    collect(option('--set', path.join(__dirname, 'ranked_dev_set.json')), option('--out', data)).catch((error) => {
      console.error(error);
      process.exit(1);
    });
    return;
  }
  if (args[0] === 'table') {
    printTable(loadWeights(option('--weights', path.join(ROOT, 'core', 'rank', 'weights.json'))));
    return;
  }
  const prepared = readData(data).queries.map(prepare);
  if (args[0] === 'score') {
    const weights = loadWeights(option('--weights', path.join(ROOT, 'core', 'rank', 'weights.json')));
    const { value, byTree } = objective(prepared, weights, true);
    for (const [tree, row] of byTree) console.log(`${tree.padEnd(16)} n ${String(row.n).padStart(3)}  MRR@10 ${(row.mrr / row.n).toFixed(3)}  NDCG@10 ${(row.ndcg / row.n).toFixed(3)}`);
    console.log(`objective ${value.toFixed(4)}`);
    return;
  }
  if (args[0] !== 'fit') {
    console.error('usage: node bench/fit_weights.js collect|fit|score [options]');
    process.exit(2);
  }
  const start = loadWeights(option('--start', path.join(__dirname, 'fit', 'start-weights.json')));
  const folds = Number(option('--folds', '0'));
  if (folds > 1) {
    let before = 0;
    let after = 0;
    for (const held of foldsOf(prepared, folds)) {
      const train = prepared.filter((p) => !held.has(p.q.tree));
      const test = prepared.filter((p) => held.has(p.q.tree));
      const { weights } = fit(train, start);
      const was = objective(test, start);
      const now = objective(test, weights);
      before += was * held.size;
      after += now * held.size;
      console.log(`held out ${[...held].join(', ')}: ${was.toFixed(4)} -> ${now.toFixed(4)}`);
    }
    const trees = new Set(prepared.map((p) => p.q.tree)).size;
    console.log(`cross-validated over ${folds} folds of code bases: ${(before / trees).toFixed(4)} -> ${(after / trees).toFixed(4)}`);
  }
  const { weights, score } = fit(prepared, start, { log: (line) => console.error(line) });
  const out = option('--out', path.join(ROOT, 'core', 'rank', 'weights.json'));
  const about = { by: 'bench/fit_weights.js', data: path.relative(ROOT, data), objective: Number(score.toFixed(4)), checksum: checksum(weights) };
  fs.writeFileSync(out, `${JSON.stringify(table(weights, about), null, 2)}\n`);
  console.log(`fitted: objective ${score.toFixed(4)}, checksum ${about.checksum}`);
}

module.exports = { fit, objective, prepare, readData, checksum, loadWeights };

if (require.main === module) main();
