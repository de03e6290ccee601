#!/usr/bin/env node
'use strict';
// What the semantic stage costs: the cold first ranked answer on a tree (an empty cache, the
// server started by the search) with the model on and off, and, on a warm server, the time of a
// question whose candidates all need vectors, of the same question asked again (its vectors
// kept), and of the question asked lexically. Run it pinned to the cores to measure on, as
// `taskset -c 0,1 node bench/model_cost.js TREE [QUESTIONS]`: the server inherits the pinning.
// QUESTIONS is a file of one question a line (default: those of the development set for the
// tree's directory). The model is the one this shell names (NUVRA_SEARCH_MODEL, HF_HOME, ...).
// NUVRA_COST_CACHE keeps the warm server's cache there, for a large tree measured again;
// NUVRA_COST_WARM_ONLY=1 skips the cold answers, NUVRA_COST_COLD_ONLY=1 the warm ones.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { MODEL_ENV } = require('./model_env');

const ROOT = path.dirname(__dirname);
const CLIENT = path.join(ROOT, 'build', 'release', 'nuvra-search');
const [tree, questionFile] = process.argv.slice(2);
if (!tree) {
  console.error('usage: node bench/model_cost.js TREE [QUESTIONS]');
  process.exit(2);
}
const SET = JSON.parse(fs.readFileSync(path.join(__dirname, 'ranked_dev_set.json'), 'utf8'));
const named = Object.entries(SET.trees).find(([, dir]) => path.resolve(dir) === path.resolve(tree))?.[0];
const questions = questionFile
  ? fs.readFileSync(questionFile, 'utf8').split('\n').filter((line) => line.trim() !== '')
  : SET.queries.filter(([t, kind]) => t === named && kind === 'question').map(([, , query]) => query);

function envOf(tag, cache, model) {
  return { PATH: process.env.PATH, ...MODEL_ENV, ...(model ? {} : { NUVRA_SEARCH_MODEL: 'none' }), NUVRA_SEARCH_SOCKET_PATH: `/tmp/nuvra-cost-${tag}.sock`, XDG_CACHE_HOME: cache };
}

function search(env, args) {
  const began = process.hrtime.bigint();
  const done = spawnSync(CLIENT, args, { cwd: tree, env, encoding: 'utf8', maxBuffer: 1 << 28 });
  const ms = Number(process.hrtime.bigint() - began) / 1e6;
  if (done.status !== 0) throw new Error(`${args.join(' ')}: ${done.stderr}`);
  return { ms, answer: args.includes('--json') ? JSON.parse(done.stdout) : done.stdout };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
// Stops the server of `env` and waits until its socket is gone. (Its save may still run a few
// seconds: cold figures on a busy machine are only good to a few hundred milliseconds.)
function stop(env) {
  spawnSync(CLIENT, ['--stop'], { cwd: tree, env });
  for (let i = 0; i < 600 && fs.existsSync(env.NUVRA_SEARCH_SOCKET_PATH); i++) spawnSync('sleep', ['0.1']);
}

// The cold first ranked answer: an empty cache, the server started by the search itself.
// Each twice, in turns, so that neither has the page cache the other warmed.
for (const model of process.env.NUVRA_COST_WARM_ONLY === '1' ? [] : [false, true, false, true]) {
  const cache = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvra-cost-cache-'));
  const env = envOf(`cold-${model}`, cache, model);
  stop(env);
  const { ms, answer } = search(env, [questions[0], '--json', '-k', '10']);
  console.log(`cold first ranked answer, model ${model ? 'on' : 'off'}: ${ms.toFixed(0)} ms (${answer.partial ? 'partial' : 'whole'} index, ${answer.semantic?.state ?? 'no model'})`);
  stop(env);
  fs.rmSync(cache, { recursive: true, force: true });
}

if (process.env.NUVRA_COST_COLD_ONLY === '1') process.exit(0);

// Warm: one server, its index whole and its model loaded.
const cache = process.env.NUVRA_COST_CACHE || fs.mkdtempSync(path.join(os.tmpdir(), 'nuvra-cost-cache-'));
fs.mkdirSync(cache, { recursive: true, mode: 0o700 });
const env = envOf('warm', cache, true);
stop(env);
const ready = (answer) => !answer.partial && answer.semantic?.state !== 'loading' && answer.semantic?.state !== 'idle';
while (!ready(search(env, ['warm up', '--json', '-m', 'hybrid']).answer)) spawnSync('sleep', ['1']);
if (search(env, ['warm up', '--json', '-m', 'hybrid']).answer.semantic?.state !== 'ready') throw new Error('the model did not load');
const rows = questions.map((question) => {
  const lexical = search(env, [question, '--json', '-m', 'lexical']);
  const fresh = search(env, [question, '--json', '-m', 'hybrid']);
  const kept = search(env, [question, '--json', '-m', 'hybrid']);
  const lexicalAgain = search(env, [question, '--json', '-m', 'lexical']);
  return { lexical: Math.min(lexical.ms, lexicalAgain.ms), fresh: fresh.ms, kept: kept.ms, model: fresh.answer.timings.model ?? 0, keptModel: kept.answer.timings.model ?? 0 };
});
const column = (key) => median(rows.map((r) => r[key])).toFixed(0);
console.log(`${questions.length} questions, medians: lexical ${column('lexical')} ms; hybrid, 50 vectors to make ${column('fresh')} ms (model stage ${column('model')} ms); hybrid, vectors kept ${column('kept')} ms (model stage ${column('keptModel')} ms)`);
console.log(`slowest: vectors to make ${Math.max(...rows.map((r) => r.fresh)).toFixed(0)} ms, vectors kept ${Math.max(...rows.map((r) => r.kept)).toFixed(0)} ms`);
stop(env);
if (!process.env.NUVRA_COST_CACHE) fs.rmSync(cache, { recursive: true, force: true });
