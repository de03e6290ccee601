#!/usr/bin/env node
'use strict';
// Relevance of ranked search on the development set (bench/ranked_dev_set.json): for each kind of
// query, how often an expected definition is first, in the top 3 and in the top 10, and the mean
// reciprocal rank over the top 10; at file level the same for the server and for a plain
// baseline, files ranked by how many times they hold the query's words (rg -c -i -F).
// And the time of each warm search (the second of two, through the client), per kind and tree,
// and how many of the results shown are in test or example files.
//
// Usage: node bench/ranked_dev.js [--set FILE] [--only go|python|linux] [--show] [--with "OPTIONS"]
//   --set measures another set of the same form (bench/ranked_heldout_set.json: queries written
//   after the tuning, never tuned with);
//   --with passes client options to every search, for an ablation: --with "--no-rerank",
//   --with "--no-late-interaction", --with "-f rrf", --with "-m lexical".
// Needs the release client (build/release/nuvra-search), rg, and the trees named in the set
// (Debian's golang-1.19-src and python3.11, and the Linux tree that bench/grep_bench.py unpacks).
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { checkTree } = require('./tree_check');
const { isTestPath } = require('../core/rank/test-paths');

const ROOT = path.dirname(__dirname);
const CLIENT = path.join(ROOT, 'build', 'release', 'nuvra-search');
const args = process.argv.slice(2);
const setFile = args.includes('--set') ? args[args.indexOf('--set') + 1] : path.join(__dirname, 'ranked_dev_set.json');
const SET = JSON.parse(fs.readFileSync(setFile, 'utf8'));
const STOP_WORDS = new Set('a an and are as at be by do does for from how i in is it its make of on or such the to what when where which with'.split(' '));

const only = args.includes('--only') ? args[args.indexOf('--only') + 1] : null;
const show = args.includes('--show');
const withOptions = args.includes('--with') ? args[args.indexOf('--with') + 1].split(' ').filter((o) => o !== '') : [];

// NUVRA_DEV_TAG gives a run its own sockets and cache, so that runs side by side do not share a server.
const TAG = process.env.NUVRA_DEV_TAG ? `-${process.env.NUVRA_DEV_TAG}` : '';

function envFor(tree) {
  return { PATH: process.env.PATH, NUVRA_SEARCH_SOCKET_PATH: `/tmp/nuvra-dev${TAG}-${tree}.sock`, XDG_CACHE_HOME: `/tmp/nuvra-dev${TAG}-cache` };
}

function ask(tree, query, extra = []) {
  const done = spawnSync(CLIENT, [query, '--json', '-k', '10', ...withOptions, ...extra], { cwd: SET.trees[tree], env: envFor(tree), encoding: 'utf8', maxBuffer: 1 << 28 });
  if (done.status !== 0) throw new Error(`${query}: ${done.stderr}`);
  return JSON.parse(done.stdout);
}

// 1-based rank of the first result that `matches`, or 0.
const rankOf = (list, matches) => list.findIndex(matches) + 1;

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

function summary(rows) {
  const out = {};
  for (const kind of ['identifier', 'keyword', 'question', 'all']) {
    const of = rows.filter((r) => kind === 'all' || r.kind === kind);
    const stats = (key) => {
      const ranks = of.map((r) => r[key]);
      return {
        at1: ranks.filter((r) => r === 1).length,
        at3: ranks.filter((r) => r >= 1 && r <= 3).length,
        at10: ranks.filter((r) => r >= 1 && r <= 10).length,
        mrr: (ranks.reduce((sum, r) => sum + (r > 0 ? 1 / r : 0), 0) / Math.max(1, ranks.length)).toFixed(3),
      };
    };
    out[kind] = { n: of.length, definition: stats('definition'), file: stats('file'), baselineFile: stats('baseline') };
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
    while ('partial' in ask(tree, queries[0][2])) execFileSync('sleep', ['1']);
    // And for a warm server: a grep waits until the texts a restart reads back are all in.
    spawnSync(CLIENT, ['grep', 'no such text in any tree'], { cwd: SET.trees[tree], env: envFor(tree) });
    for (const [, kind, query, expected] of queries) {
      ask(tree, query);
      const began = process.hrtime.bigint();
      const results = ask(tree, query).results;
      const ms = Number(process.hrtime.bigint() - began) / 1e6;
      const isExpected = (r) => expected.some(([file, name]) => r.path === file && r.name === name);
      const files = [...new Set(results.map((r) => r.path))];
      const baseline = baselineFiles(tree, query);
      const row = {
        tree,
        kind,
        query,
        ms,
        definition: rankOf(results, isExpected),
        file: rankOf(files, (f) => expected.some(([file]) => file === f)),
        baseline: rankOf(baseline, (f) => expected.some(([file]) => file === f)),
        shown: results.length,
        tests: results.filter((r) => isTestPath(r.path)).length,
      };
      rows.push(row);
      if (show) console.log(`${tree} ${kind.padEnd(10)} ${String(row.definition).padStart(2)} ${ms.toFixed(0).padStart(5)} ms ${query}  | top: ${results.slice(0, 3).map((r) => `${r.path}:${r.name}`).join('  ')}`);
    }
    spawnSync(CLIENT, ['--stop'], { cwd: SET.trees[tree], env: envFor(tree) });
  }
  const table = summary(rows);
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
  for (const [kind, { n, definition, file, baselineFile }] of Object.entries(table)) {
    const f = (s) => `@1 ${s.at1}, @3 ${s.at3}, @10 ${s.at10}, MRR@10 ${s.mrr}`;
    console.log(`${kind} (${n}): definitions ${f(definition)} | files ${f(file)} | baseline files ${f(baselineFile)}`);
  }
  const sum = (key) => rows.reduce((n, r) => n + r[key], 0);
  console.log(`tests and examples among the results shown: ${sum('tests')} of ${sum('shown')}`);
}

main();
