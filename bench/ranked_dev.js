#!/usr/bin/env node
'use strict';
// Relevance of ranked search on the development set (bench/ranked_dev_set.json): for each kind of
// query, how often an expected definition is first, in the top 3 and in the top 10, and the mean
// reciprocal rank over the top 10; at file level the same and the NDCG of the top 10 (every file
// that holds an expected definition counts as relevant), for the server and for a plain baseline,
// files ranked by how many times they hold the query's words (rg -c -i -F). The same figures by
// language too (the set's "languages" maps each tree to its language).
// And the time of each warm search (the second of two, through the client), per kind and tree,
// and how many of the results shown are in test or example files.
//
// Usage: node bench/ranked_dev.js [--set FILE] [--server ENTRY] [--only TREE] [--show] [--with "OPTIONS"]
//   --set measures another set of the same form (bench/ranked_heldout_set.json: queries written
//   after the tuning, never tuned with);
//   --with passes client options to every search, for an ablation: --with "--no-rerank",
//   --with "--no-late-interaction", --with "-f rrf", --with "-m lexical".
// Needs the release client (build/release/nuvra-search), rg, and the trees named in the set
// (Debian's golang-1.19-src and python3.11, the Linux tree that bench/grep_bench.py unpacks, and
// those that bench/fetch_trees.sh fetches into /work/trees).
const { execFileSync, spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { checkTree } = require('./tree_check');
const { isTestPath } = require('../core/rank/test-paths');
const { MODEL_ENV } = require('./model_env');
const { namesMatch, ndcgAt10 } = require('./relevance_metrics');

const ROOT = path.dirname(__dirname);
const CLIENT = path.join(ROOT, 'build', 'release', 'nuvra-search');
const args = process.argv.slice(2);
const setFile = args.includes('--set') ? args[args.indexOf('--set') + 1] : path.join(__dirname, 'ranked_dev_set.json');
const SET = JSON.parse(fs.readFileSync(setFile, 'utf8'));
const STOP_WORDS = new Set('a an and are as at be by do does for from how i in is it its make of on or such the to what when where which with'.split(' '));

const only = args.includes('--only') ? args[args.indexOf('--only') + 1] : null;
const show = args.includes('--show');
const withOptions = args.includes('--with') ? args[args.indexOf('--with') + 1].split(' ').filter((o) => o !== '') : [];

// Per checkout, so that two checkouts measured at once never share a server or an index.
// --server ENTRY measures another checkout's server (its core/start-server.js) with this
// client and set, for a comparison in one run of the same script.
const SERVER = args.includes('--server') ? path.resolve(args[args.indexOf('--server') + 1]) : null;
// NUVRA_DEV_TAG gives a run its own sockets and cache besides, for runs of one checkout side by side.
const CHECKOUT = crypto.createHash('sha1').update(SERVER ?? ROOT).digest('hex').slice(0, 8) + (process.env.NUVRA_DEV_TAG ? `-${process.env.NUVRA_DEV_TAG}` : '');

function envFor(tree) {
  const env = { PATH: process.env.PATH, ...MODEL_ENV, NUVRA_SEARCH_SOCKET_PATH: `/tmp/nuvra-dev-${CHECKOUT}-${tree}.sock`, XDG_CACHE_HOME: `/tmp/nuvra-dev-${CHECKOUT}-cache` };
  return SERVER === null ? env : { ...env, NUVRA_SEARCH_SERVER_ENTRY: SERVER };
}

function ask(tree, query, extra = []) {
  const done = spawnSync(CLIENT, [query, '--json', '-k', '10', ...withOptions, ...extra], { cwd: SET.trees[tree], env: envFor(tree), encoding: 'utf8', maxBuffer: 1 << 28 });
  if (done.status !== 0) throw new Error(`${query}: ${done.stderr}`);
  return JSON.parse(done.stdout);
}

// 1-based rank of the first result that `matches`, or 0.
const rankOf = (list, matches) => list.findIndex(matches) + 1;

const languageOf = (tree) => SET.languages?.[tree] ?? tree;

function baselineFiles(tree, query) {
  const words = query.split(/[^A-Za-z0-9_]+/).filter((w) => w.length > 1 && !STOP_WORDS.has(w.toLowerCase()));
  const counts = new Map();
  for (const word of words) {
    const out = spawnSync('rg', ['-c', '-i', '-F', '--no-require-git', '--hidden', '-g', '!.git', word, '.'], { cwd: SET.trees[tree], encoding: 'utf8', maxBuffer: 1 << 28 }).stdout;
    for (const line of out.split('\n')) {
      const at = line.lastIndexOf(':');
      if (at <= 0) continue;
      const file = line.slice(0, at).replace(/^\.\//, '');
      counts.set(file, (counts.get(file) ?? 0) + Number(line.slice(at + 1)));
    }
  }
  return [...counts].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1)).slice(0, 10).map(([file]) => file);
}

// The figures of `rows`, grouped by `groups`: [name, which rows belong].
function summary(rows, groups) {
  const out = {};
  for (const [group, belongs] of groups) {
    const of = rows.filter(belongs);
    const ndcg = (key) => (of.reduce((sum, r) => sum + r[key], 0) / Math.max(1, of.length)).toFixed(3);
    const stats = (key) => {
      const ranks = of.map((r) => r[key]);
      return {
        at1: ranks.filter((r) => r === 1).length,
        at3: ranks.filter((r) => r >= 1 && r <= 3).length,
        at10: ranks.filter((r) => r >= 1 && r <= 10).length,
        mrr: (ranks.reduce((sum, r) => sum + (r > 0 ? 1 / r : 0), 0) / Math.max(1, ranks.length)).toFixed(3),
      };
    };
    out[group] = {
      n: of.length,
      definition: stats('definition'),
      file: { ...stats('file'), ndcg: ndcg('fileNdcg') },
      baselineFile: { ...stats('baseline'), ndcg: ndcg('baselineNdcg') },
    };
  }
  return out;
}

function main() {
  const rows = [];
  for (const tree of Object.keys(SET.trees)) {
    if (only !== null && tree !== only) continue;
    checkTree(SET.trees[tree]);
    const queries = SET.queries.filter(([t]) => t === tree);
    spawnSync(CLIENT, ['--stop'], { cwd: SET.trees[tree], env: envFor(tree) });
    // The figures are for a whole index: wait while answers say they are partial.
    // And with the model loaded, when the searches want it.
    const settled = (answer) => !('partial' in answer) && answer.semantic?.state !== 'loading' && answer.semantic?.state !== 'idle';
    while (!settled(ask(tree, queries[0][2]))) execFileSync('sleep', ['1']);
    // And for a warm server: a grep waits until the texts a restart reads back are all in.
    spawnSync(CLIENT, ['grep', 'no such text in any tree'], { cwd: SET.trees[tree], env: envFor(tree) });
    for (const [, kind, query, expected] of queries) {
      ask(tree, query);
      const began = process.hrtime.bigint();
      const results = ask(tree, query).results;
      const ms = Number(process.hrtime.bigint() - began) / 1e6;
      const isExpected = (r) => expected.some(([file, name]) => r.path === file && namesMatch(r.name, name));
      const isExpectedFile = (f) => expected.some(([file]) => file === f);
      const relevantFiles = new Set(expected.map(([file]) => file)).size;
      const files = [...new Set(results.map((r) => r.path))];
      const baseline = baselineFiles(tree, query);
      const row = {
        tree,
        kind,
        query,
        ms,
        definition: rankOf(results, isExpected),
        file: rankOf(files, isExpectedFile),
        baseline: rankOf(baseline, isExpectedFile),
        fileNdcg: ndcgAt10(files, isExpectedFile, relevantFiles),
        baselineNdcg: ndcgAt10(baseline, isExpectedFile, relevantFiles),
        shown: results.length,
        tests: results.filter((r) => isTestPath(r.path)).length,
      };
      rows.push(row);
      if (show) console.log(`${tree} ${kind.padEnd(10)} ${String(row.definition).padStart(2)} ${ms.toFixed(0).padStart(5)} ms ${query}  | top: ${results.slice(0, 3).map((r) => `${r.path}:${r.name}`).join('  ')}`);
    }
    spawnSync(CLIENT, ['--stop'], { cwd: SET.trees[tree], env: envFor(tree) });
  }
  const byKind = ['identifier', 'keyword', 'question', 'all'].map((kind) => [kind, (r) => kind === 'all' || r.kind === kind]);
  const byLanguage = [...new Set(rows.map((r) => languageOf(r.tree)))].map((language) => [language, (r) => languageOf(r.tree) === language]);
  const median = (values) => values.sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
  for (const tree of new Set(rows.map((r) => r.tree))) {
    const times = (kind) => rows.filter((r) => r.tree === tree && (kind === null || r.kind === kind)).map((r) => r.ms);
    // A kind the tree has no query of is left out.
    const kinds = ['identifier', 'keyword', 'question']
      .filter((kind) => times(kind).length > 0)
      .map((kind) => `${kind} ${median(times(kind)).toFixed(0)} ms`)
      .join(', ');
    console.log(`${tree}: warm search median ${kinds}; slowest ${Math.max(...times(null)).toFixed(0)} ms`);
  }
  const f = (s) => `@1 ${s.at1}, @3 ${s.at3}, @10 ${s.at10}, MRR@10 ${s.mrr}${'ndcg' in s ? `, NDCG@10 ${s.ndcg}` : ''}`;
  for (const [kind, { n, definition, file, baselineFile }] of Object.entries(summary(rows, byKind))) {
    console.log(`${kind} (${n}): definitions ${f(definition)} | files ${f(file)} | baseline files ${f(baselineFile)}`);
  }
  // Per language, as a table, when the set spans more than one.
  if (byLanguage.length > 1) {
    const head = ['language', 'n', 'def @1', 'def @10', 'def MRR', 'file @1', 'file MRR', 'file NDCG', 'base MRR', 'base NDCG'];
    const lines = Object.entries(summary(rows, byLanguage)).map(([language, { n, definition, file, baselineFile }]) =>
      [language, n, definition.at1, definition.at10, definition.mrr, file.at1, file.mrr, file.ndcg, baselineFile.mrr, baselineFile.ndcg].map(String),
    );
    const widths = head.map((h, c) => Math.max(h.length, ...lines.map((l) => l[c].length)));
    for (const line of [head, ...lines]) console.log(line.map((cell, c) => (c === 0 ? cell.padEnd(widths[c]) : cell.padStart(widths[c]))).join('  '));
  }
  const sum = (key) => rows.reduce((n, r) => n + r[key], 0);
  console.log(`tests and examples among the results shown: ${sum('tests')} of ${sum('shown')}`);
}

main();
