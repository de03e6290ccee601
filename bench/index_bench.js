#!/usr/bin/env node
'use strict';
// The ranking index and its cache over a real tree: the build from cold (no cache), the
// server's resident memory after it and after the save (and 30 s later); then two restarts:
// when the first ranked search answers, and when the texts are back (a grep answers); then a
// restart used only for grep, its memory 30 s on, and its first ranked search after that.
// Local socket only; the server's own log gives the times it measured.
//
// Usage: node bench/index_bench.js TREE [--cold-only]   (e.g. /usr/share/go-1.19, or the Linux
// tree that bench/grep_bench.py unpacks); --cold-only stops after the build from cold.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { treePeakBytes, treeProportionalBytes, treeResidentBytes } = require('./process_memory');
const { checkTree } = require('./tree_check');

const START = path.join(__dirname, '..', 'core', 'start-server.js');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function request(socket, query) {
  return new Promise((resolve) => {
    const began = Date.now();
    const connection = net.connect(socket, () => connection.write(`GET ${query} HTTP/1.0\r\n\r\n`));
    let answer = '';
    connection.on('data', (data) => (answer += data));
    connection.on('close', () => resolve({ ms: Date.now() - began, answer }));
    connection.on('error', () => resolve({ ms: -1, answer }));
  });
}

const passed = (env, name) => (env[name] === undefined ? {} : { [name]: env[name] });
// The server and the process standing in for it, together.
const inMiB = (bytes) => Math.round(bytes / (1 << 20));
// Resident, and proportional (the pages the server shares with its stand-in, the node binary's
// among them, counted once).
const memoryOf = (pid) => `${inMiB(treeResidentBytes(pid))} MiB (proportional ${inMiB(treeProportionalBytes(pid))} MiB)`;

// With `grepOnly`, a restart answers a grep first and is measured 30 s later, before any ranked
// search has asked for the index; the ranked search comes last.
async function run(tree, dir, label, { grepOnly = false } = {}) {
  const socket = path.join(dir, 's.sock');
  const log = path.join(dir, 's.log');
  const began = Date.now();
  const server = spawn(process.execPath, [START, '--serve'], {
    stdio: 'ignore',
    // GLIBC_TUNABLES passes through, so that the allocator's settings can be compared.
    env: { PATH: process.env.PATH, ...passed(process.env, 'GLIBC_TUNABLES'), NUVRA_SEARCH_PROJECT_ROOT: tree, NUVRA_SEARCH_SOCKET_PATH: socket, XDG_CACHE_HOME: path.join(dir, 'cache') },
  });
  while (!fs.existsSync(socket)) await sleep(20);
  const rankedSearch = () => request(socket, '/search?q=parse&k=10&format=json');
  const grepSearch = () => request(socket, '/search?q=return&mode=grep&maxMatches=1');
  if (grepOnly) {
    await grepSearch();
    console.log(`${label}: first grep answered ${Date.now() - began} ms after the start`);
    await sleep(30_000);
    console.log(`  server resident ${memoryOf(server.pid)} 30 s later, only grep used`);
    const ranked = await rankedSearch();
    console.log(`  then the first ranked search answered in ${ranked.ms} ms`);
    await request(socket, '/stop');
    await new Promise((resolve) => server.on('exit', resolve));
    return;
  }
  const ranked = await rankedSearch();
  const rankedAt = Date.now() - began;
  await grepSearch();
  const grepAt = Date.now() - began;
  const wanted = label === 'cold' ? /memory \(saved\)/ : /memory \(built\)/;
  while (!wanted.test(fs.readFileSync(log, 'utf8'))) await sleep(200);
  const text = fs.readFileSync(log, 'utf8');
  const pick = (pattern) => (pattern.exec(text) ?? [])[0] ?? null;
  console.log(`${label}: first ranked search answered ${rankedAt} ms after the start${ranked.answer.includes('"partial"') ? ' (partial: the index was being built)' : ''}; first grep ${grepAt} ms`);
  const found = [/loaded \d+ files in \d+ ms \([^)]*\)/, /ranking index built in \d+ ms/, /saved [\d.]+ MiB to the cache in \d+ ms/].map(pick);
  console.log(`  ${found.filter((line) => line !== null).join('; ')}`);
  for (const line of text.match(/memory \(.*/g) ?? []) console.log(`  ${line}`);
  console.log(`  server resident ${memoryOf(server.pid)}, peak ${inMiB(treePeakBytes(server.pid))} MiB`);
  // Freed memory goes back to the system over the next seconds, once the server is idle.
  await sleep(30_000);
  console.log(`  server resident ${memoryOf(server.pid)} 30 s later`);
  await request(socket, '/stop');
  await new Promise((resolve) => server.on('exit', resolve));
}

async function main() {
  const tree = process.argv[2];
  if (!tree) throw new Error('usage: node bench/index_bench.js TREE [--cold-only]');
  checkTree(tree);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvra-index-bench-'));
  try {
    await run(fs.realpathSync(tree), dir, 'cold');
    fs.renameSync(path.join(dir, 's.log'), path.join(dir, 'cold.log'));
    if (process.argv.includes('--cold-only')) return;
    await run(fs.realpathSync(tree), dir, 'restart');
    // Once more: the first restart follows a build that churned the page cache, a later one
    // finds the tree's directories cached, as a server stopped and started again in a day's
    // work does.
    fs.renameSync(path.join(dir, 's.log'), path.join(dir, 'restart.log'));
    await run(fs.realpathSync(tree), dir, 'restart again');
    fs.renameSync(path.join(dir, 's.log'), path.join(dir, 'restart-again.log'));
    await run(fs.realpathSync(tree), dir, 'restart, grep only', { grepOnly: true });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
