#!/usr/bin/env node
'use strict';
// Load test of the search server: many clients at once doing mixed grep and ranked searches,
// idle connections held open meanwhile and rapid probes, against the answers of a quiet run.
// Local socket only; bounded in count and time; stops the server it started.
//
// Usage: node bench/load_test.js [--tree DIR] [--clients 64] [--searches 640] [--idle 500]
//                                [--probes 1000] [--seconds 300]
// Needs: a source tree (default: the Go sources of Debian's golang-1.19-src, /usr/share/go-1.19)
// and `npm ci` done.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { MODEL_ENV } = require('./model_env');
const { treeResidentBytes } = require('./process_memory');

const START = path.join(__dirname, '..', 'core', 'start-server.js');

function options() {
  const given = { tree: '/usr/share/go-1.19', clients: 64, searches: 640, idle: 500, probes: 1000, seconds: 300 };
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, '');
    if (!(name in given)) throw new Error(`unknown option ${argv[i]}`);
    given[name] = name === 'tree' ? argv[i + 1] : Number(argv[i + 1]);
  }
  return given;
}

// Mixed searches: grep (literal, alternation, context, JSON) and ranked (identifiers, questions).
const SEARCHES = [
  'q=func%20main&mode=grep&decorate=false&color=false',
  'q=Unmarshal%7CMarshalIndent&mode=grep&decorate=false&color=false',
  'q=sync.Mutex&mode=grep&contextLines=2&decorate=false&color=false',
  'q=ErrUnexpectedEOF&mode=grep&format=json',
  'q=(%3Fi)deadline%20exceeded&mode=grep&decorate=false&color=false',
  'q=readCookies&decorate=false&color=false',
  'q=http%20server%20graceful%20shutdown&decorate=false&color=false',
  'q=parse%20duration&format=json',
  'q=ServeHTTP&summary=true&decorate=false&color=false',
  'q=goroutine%20scheduler&k=20&mid=true&decorate=false&color=false',
];

function request(socket, query) {
  return new Promise((resolve) => {
    const began = process.hrtime.bigint();
    const connection = net.connect(socket);
    const chunks = [];
    connection.on('connect', () => connection.write(`GET /search?${query} HTTP/1.0\r\nHost: l\r\n\r\n`));
    connection.on('data', (data) => chunks.push(data));
    const done = (error) => {
      const ms = Number(process.hrtime.bigint() - began) / 1e6;
      resolve({ ms, answer: Buffer.concat(chunks).toString(), error });
    };
    connection.on('end', () => done(null));
    connection.on('error', (error) => done(error));
  });
}

// The server and the process standing in for it, together.
const rssOf = treeResidentBytes;

// An answer as the quiet run and the load compare it: a JSON ranked answer carries how long
// each stage took, which no two runs share.
function comparable(answer) {
  const body = answer.indexOf('\r\n\r\n') + 4;
  if (answer[body] !== '{') return answer;
  try {
    const parsed = JSON.parse(answer.slice(body));
    delete parsed.timings;
    return answer.slice(0, body) + JSON.stringify(parsed);
  } catch {
    return answer;
  }
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
const median = (values) => percentile([...values].sort((a, b) => a - b), 50);
const mib = (bytes) => `${(bytes / (1 << 20)).toFixed(0)} MiB`;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function main() {
  const opts = options();
  const deadline = Date.now() + opts.seconds * 1000;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvra-load-'));
  const socket = path.join(dir, 's.sock');
  const server = spawn(process.execPath, [START, '--serve'], {
    stdio: 'ignore',
    env: { PATH: process.env.PATH, ...MODEL_ENV, NUVRA_SEARCH_PROJECT_ROOT: opts.tree, NUVRA_SEARCH_SOCKET_PATH: socket, XDG_CACHE_HOME: path.join(dir, 'cache') },
  });
  try {
    while (!fs.existsSync(socket)) await sleep(50);
    // The ranking index is built in the background: the figures are for a server that has it.
    while ((await request(socket, 'q=x&format=json&k=1')).answer.includes('"partial"')) await sleep(500);
    // And the model loaded, or known to be unavailable: a ranked answer changes when it is ready.
    while (/"state":"(idle|loading)"/.test((await request(socket, 'q=x%20y&mode=hybrid&format=json&k=1')).answer)) await sleep(200);
    // The quiet run: every search alone, three times; the first builds what the server keeps.
    const quiet = new Map();
    const quietMs = new Map();
    for (let round = 0; round < 3; round++) {
      for (const query of SEARCHES) {
        const { ms, answer } = await request(socket, query);
        if (round === 0) quiet.set(query, comparable(answer));
        else if (comparable(answer) !== quiet.get(query)) throw new Error(`a quiet run differs: ${query}`);
        quietMs.set(query, [...(quietMs.get(query) ?? []), ms]);
      }
    }
    const rssBefore = rssOf(server.pid);

    // Idle connections, kept at their number while the load runs (the server may close them).
    let running = true;
    let idleClosed = 0;
    const idle = new Set();
    const openIdle = () => {
      if (!running) return;
      const connection = net.connect(socket);
      idle.add(connection);
      connection.on('error', () => {});
      connection.on('close', () => {
        idle.delete(connection);
        idleClosed++;
        if (running) setTimeout(openIdle, 50);
      });
    };
    for (let i = 0; i < opts.idle; i++) openIdle();

    // Probes: connect and close at once, spread over the run.
    let probes = 0;
    const probing = (async () => {
      while (running && probes < opts.probes) {
        await new Promise((resolve) => {
          const probe = net.connect(socket, () => {
            probe.destroy();
            resolve();
          });
          probe.on('error', resolve);
        });
        probes++;
        await sleep(2);
      }
    })();

    const latencies = [];
    let wrong = 0;
    let failed = 0;
    let next = 0;
    const began = Date.now();
    const client = async () => {
      while (next < opts.searches && Date.now() < deadline) {
        const query = SEARCHES[next++ % SEARCHES.length];
        const { ms, answer, error } = await request(socket, query);
        latencies.push(ms);
        if (error) failed++;
        else if (comparable(answer) !== quiet.get(query)) wrong++;
      }
    };
    await Promise.all(Array.from({ length: opts.clients }, client));
    const seconds = (Date.now() - began) / 1000;
    running = false;
    await probing;
    for (const connection of idle) connection.destroy();
    await sleep(2000);
    const rssAfter = rssOf(server.pid);

    latencies.sort((a, b) => a - b);
    const quietMedians = SEARCHES.map((query) => median(quietMs.get(query).slice(1)));
    console.log(`tree ${opts.tree}; ${opts.clients} clients, ${latencies.length} searches in ${seconds.toFixed(1)} s (${(latencies.length / seconds).toFixed(1)}/s)`);
    console.log(`answers: ${latencies.length - wrong - failed} identical to the quiet run, ${wrong} different, ${failed} failed`);
    console.log(`latency under load: p50 ${percentile(latencies, 50).toFixed(0)} ms, p90 ${percentile(latencies, 90).toFixed(0)} ms, p99 ${percentile(latencies, 99).toFixed(0)} ms, max ${latencies.at(-1).toFixed(0)} ms`);
    console.log(`quiet medians per search: ${Math.min(...quietMedians).toFixed(0)}-${Math.max(...quietMedians).toFixed(0)} ms`);
    console.log(`idle connections held: ${opts.idle} (closed by the server and reopened: ${idleClosed}); probes: ${probes}`);
    console.log(`server memory: ${mib(rssBefore)} before the load, ${mib(rssAfter)} after`);
    if (wrong + failed > 0) process.exitCode = 1;
  } finally {
    await new Promise((resolve) => {
      const connection = net.connect(socket, () => connection.end('GET /stop HTTP/1.0\r\n\r\n'));
      connection.resume(); // read the answer, so that its end (and the close) are seen
      connection.on('close', resolve);
      connection.on('error', resolve);
    });
    // A stop saves what changed (the model's vectors too) before the server exits: the folder
    // goes once it has.
    const exited = new Promise((resolve) => (server.exitCode !== null || server.signalCode !== null ? resolve() : server.once('exit', resolve)));
    const late = setTimeout(() => server.kill('SIGTERM'), 10_000);
    await exited;
    clearTimeout(late);
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
