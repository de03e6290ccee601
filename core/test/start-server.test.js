'use strict';
// The server as the client starts it: a background process with its streams on /dev/null,
// which says in its log file what happened.
const assert = require('node:assert');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const { withServerTunables } = require('../allocator');
const { socketPathForRoot } = require('../project');
const { ask, bodyOf, makeTree, sleep, waitFor } = require('./support/project');

const START = path.join(__dirname, '..', 'start-server.js');
// The servers keep their caches here, not in the user's own cache directory.
const cacheHome = makeTree();
process.on('exit', () => fs.rmSync(cacheHome, { recursive: true, force: true }));
const get = (target) => `GET ${target} HTTP/1.0\r\nHost: l\r\n\r\n`;

function start(root, socket, { script = START, cwd = root, env = {} } = {}) {
  const child = spawn(process.execPath, [script, '--serve'], {
    cwd,
    stdio: 'ignore',
    env: { PATH: process.env.PATH, NUVRA_SEARCH_PROJECT_ROOT: root, NUVRA_SEARCH_SOCKET_PATH: socket, XDG_CACHE_HOME: cacheHome, ...env },
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return { child, exited };
}

test('Ctrl-C and hang-up do not end the server; SIGTERM ends it cleanly', async () => {
  const root = makeTree({ 'a.txt': 'needle\n' });
  const socket = path.join(root, 's.sock');
  const { child, exited } = start(root, socket);
  try {
    assert.ok(await waitFor(() => fs.existsSync(socket)));
    child.kill('SIGINT');
    child.kill('SIGHUP');
    await sleep(300);
    assert.match(await ask(socket, get('/search?q=needle&mode=grep')), /1 match in 1 file\n$/);
    child.kill('SIGTERM');
    assert.deepStrictEqual(await exited, { code: 0, signal: null });
    assert.strictEqual(fs.existsSync(socket), false);
    const log = fs.readFileSync(path.join(root, 's.log'), 'utf8');
    assert.match(log, /info serving .* with \d+ search workers\n/);
    assert.match(log, /info SIGINT ignored\n/);
    assert.match(log, /info SIGHUP ignored\n/);
  } finally {
    child.kill('SIGKILL');
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('the allocator settings: added to what the user gave, never over it', () => {
  const ours = 'glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=4194304:glibc.malloc.trim_threshold=67108864';
  const cases = [
    [undefined, ours],
    ['', ours],
    ['glibc.malloc.arena_max=2', `glibc.malloc.arena_max=2:${ours}`],
    ['glibc.malloc.mmap_threshold=65536', 'glibc.malloc.mmap_threshold=65536:glibc.malloc.hugetlb=1:glibc.malloc.trim_threshold=67108864'],
    [
      'glibc.malloc.hugetlb=0:glibc.malloc.mmap_threshold=1:glibc.malloc.trim_threshold=2',
      'glibc.malloc.hugetlb=0:glibc.malloc.mmap_threshold=1:glibc.malloc.trim_threshold=2',
    ],
  ];
  for (const [given, expected] of cases) assert.strictEqual(withServerTunables(given), expected, String(given));
});

test('the server runs in a child with the allocator settings, and ends when the process the client started goes', async () => {
  const root = makeTree({ 'a.txt': 'needle\n' });
  const socket = path.join(root, 's.sock');
  const { child, exited } = start(root, socket, { env: { GLIBC_TUNABLES: 'glibc.malloc.arena_max=4' } });
  try {
    assert.ok(await waitFor(() => fs.existsSync(socket)));
    // The log names the process that serves.
    const log = () => fs.readFileSync(path.join(root, 's.log'), 'utf8');
    const serving = Number(/starting \(pid (\d+),/.exec(log())[1]);
    assert.notStrictEqual(serving, child.pid);
    // (The C library reads the settings in place, each ":" becoming a NUL.)
    const environ = fs.readFileSync(`/proc/${serving}/environ`, 'utf8').replaceAll('\0', ':');
    assert.ok(environ.includes(':GLIBC_TUNABLES=glibc.malloc.arena_max=4:glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=4194304:glibc.malloc.trim_threshold=67108864:'), environ);
    assert.match(await ask(socket, get('/search?q=needle&mode=grep')), /1 match in 1 file\n$/);
    child.kill('SIGKILL');
    await exited;
    assert.ok(await waitFor(() => !fs.existsSync(`/proc/${serving}`)), 'the server outlived the process that started it');
    assert.match(log(), /info the process that started this server has gone: stopping\n/);
    assert.strictEqual(fs.existsSync(socket), false);
  } finally {
    child.kill('SIGKILL');
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('the log is private, keeps the last run and holds every failed answer', async () => {
  const root = makeTree({ 'a.txt': 'needle\n' });
  const socket = path.join(root, 'p.sock');
  const logFile = path.join(root, 'p.log');
  try {
    for (let run = 0; run < 2; run++) {
      const { exited } = start(root, socket);
      assert.ok(await waitFor(() => fs.existsSync(socket)));
      assert.match(await ask(socket, get('/search?q=needle&mode=grep')), /^HTTP\/1\.0 200 /);
      assert.match(await ask(socket, get('/search?q=x(&mode=grep')), /^HTTP\/1\.0 400 /);
      assert.strictEqual(bodyOf(await ask(socket, get('/stop'))), '');
      await exited;
    }
    assert.strictEqual(fs.statSync(logFile).mode & 0o777, 0o600);
    const log = fs.readFileSync(logFile, 'utf8');
    assert.match(log, /info answered 400: invalid regular expression "x\(": unterminated group\n/);
    assert.match(log, /info loaded \d+ files in \d+ ms/);
    assert.ok(fs.existsSync(`${logFile}.1`), 'the previous run\'s log was not kept');
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('a root that cannot be served, and a server that cannot load, fail at start and say why', async () => {
  const dir = makeTree();
  try {
    const cases = [
      ['relative', { root: '.' }, /error cannot serve this project: BadRootError: the project root "\." is not an absolute path/],
      ['missing', { root: path.join(dir, 'missing') }, /error cannot serve this project: BadRootError: the project root ".*missing" cannot be read/],
      ['file', { root: path.join(dir, 'file') }, /is not a directory/],
    ];
    fs.writeFileSync(path.join(dir, 'file'), '');
    for (const [name, { root }, expected] of cases) {
      const socket = path.join(dir, `${name}.sock`);
      const { exited } = start(root, socket, { cwd: dir });
      assert.deepStrictEqual(await exited, { code: 1, signal: null }, name);
      assert.match(fs.readFileSync(path.join(dir, `${name}.log`), 'utf8'), expected, name);
      assert.strictEqual(fs.existsSync(socket), false);
    }
    // A copy of the server without its npm packages beside it.
    const copy = path.join(dir, 'copy');
    fs.cpSync(path.join(__dirname, '..'), path.join(copy, 'core'), { recursive: true, filter: (src) => !src.includes(`${path.sep}test`) });
    const socket = path.join(dir, 'nopkg.sock');
    const { exited } = start(dir, socket, { script: path.join(copy, 'core', 'start-server.js'), cwd: dir });
    assert.deepStrictEqual(await exited, { code: 1, signal: null });
    assert.match(fs.readFileSync(path.join(dir, 'nopkg.log'), 'utf8'), /error cannot load the server \(were its packages installed with "npm ci"\?\): Error: Cannot find module '(ignore|picomatch)'/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a server started in a deleted working directory refuses to start', () => {
  const dir = makeTree();
  try {
    const socket = path.join(dir, 'gone.sock');
    const result = spawnSync('sh', ['-c', 'mkdir "$1/cwd" && cd "$1/cwd" && rmdir "$1/cwd" && exec "$2" "$3" --serve', 'sh', dir, process.execPath, START], {
      env: { PATH: process.env.PATH, NUVRA_SEARCH_SOCKET_PATH: socket },
      timeout: 10_000,
    });
    assert.strictEqual(result.status, 1);
    assert.match(fs.readFileSync(path.join(dir, 'gone.log'), 'utf8'), /the project root "\." is not an absolute path/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a socket path that cannot be listened on fails at start, and the log says why', async () => {
  const root = makeTree({ 'a.txt': 'needle\n' });
  // Where the log goes when the socket's own directory is missing: beside the default socket.
  const fallbackLog = socketPathForRoot(root).replace(/\.sock$/, '.log');
  const long = path.join(root, `${'x'.repeat(120 - root.length)}.sock`);
  const cases = [
    ['longer than a socket path may be', long, long.replace(/\.sock$/, '.log'), /error cannot listen on .*: SocketPathError: the socket path .* is 126 bytes long; a socket's may be 107 at most/],
    ['in a missing directory', path.join(root, 'missing', 's.sock'), fallbackLog, /info the log cannot be written at .*missing\/s\.log \(is its directory missing\?\): it is here\n[^]*error cannot listen on .*missing\/s\.sock: SocketPathError: the socket's directory .*missing does not exist/],
    ['taken by a directory', path.join(root, 'taken.sock'), path.join(root, 'taken.log'), /error cannot listen on .*: SocketPathError: .*taken\.sock holds a directory, not a socket, of user \d+, which cannot be removed/],
  ];
  fs.mkdirSync(path.join(root, 'taken.sock'));
  try {
    for (const [name, socket, logFile, expected] of cases) {
      const { exited } = start(root, socket);
      assert.deepStrictEqual(await exited, { code: 1, signal: null }, name);
      const log = fs.readFileSync(logFile, 'utf8');
      assert.match(log, expected, name);
      assert.doesNotMatch(log, /another server already answers/, name);
    }
    // Nothing was bound at the path cut short.
    assert.deepStrictEqual(fs.readdirSync(root).filter((name) => name.endsWith('x')), []);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
    fs.rmSync(fallbackLog, { force: true });
    fs.rmSync(`${fallbackLog}.1`, { force: true });
  }
});

// The server as a person runs it: `node core/start-server.js` in a directory of the project.
function startInForeground(cwd, socket, { script = START, env = {} } = {}) {
  // A group of its own, as a terminal's foreground job is.
  const child = spawn(process.execPath, [script], {
    cwd,
    detached: true,
    stdio: ['ignore', 'ignore', 'pipe'],
    env: { PATH: process.env.PATH, NUVRA_SEARCH_SOCKET_PATH: socket, XDG_CACHE_HOME: cacheHome, ...env },
  });
  let stderr = '';
  child.stderr.on('data', (data) => (stderr += data));
  const exited = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal, stderr })));
  return { child, exited, stderr: () => stderr };
}

test('without --serve, the server runs in the foreground for the working directory\'s project, logging to standard error, until Ctrl-C', { timeout: 60_000 }, async () => {
  const root = makeTree({ '.nuvra-search': '', 'src/a.txt': 'needle\n' });
  const socket = path.join(root, 'fg.sock');
  const { child, exited, stderr } = startInForeground(path.join(root, 'src'), socket);
  try {
    assert.ok(await waitFor(() => fs.existsSync(socket)), stderr());
    assert.match(await ask(socket, get('/search?q=needle&mode=grep&color=false&decorate=false')), /\r\n\r\nsrc\/a\.txt:1:1: needle\n1 match in 1 file\n$/);
    assert.ok(await waitFor(() => stderr().includes(`serving ${fs.realpathSync(root)} on ${socket}`)), stderr());
    // The terminal's Ctrl-C goes to every process of the foreground group.
    process.kill(-child.pid, 'SIGINT');
    const { code, stderr: said } = await exited;
    assert.strictEqual(code, 0, said);
    assert.match(said, /info SIGINT: stopping\n(.*\n)*.* info stopped\n$/);
    assert.strictEqual(said.match(/SIGINT: stopping/g).length, 1, said);
    assert.strictEqual(fs.existsSync(socket), false);
    assert.strictEqual(fs.existsSync(path.join(root, 'fg.log')), false, 'the foreground server wrote a log file');
  } finally {
    child.kill('SIGKILL');
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('in the foreground, a server that cannot start says why on standard error', async () => {
  const dir = makeTree({ 'a.txt': 'needle\n' });
  try {
    // Another server already serves the socket.
    const socket = path.join(dir, 'taken.sock');
    const first = start(dir, socket);
    assert.ok(await waitFor(() => fs.existsSync(socket)));
    const second = await startInForeground(dir, socket).exited;
    first.child.kill('SIGTERM');
    await first.exited;
    // A copy of the server without its npm packages beside it.
    const copy = path.join(dir, 'copy');
    fs.cpSync(path.join(__dirname, '..'), path.join(copy, 'core'), { recursive: true, filter: (src) => !src.includes(`${path.sep}test`) });
    const unloaded = await startInForeground(dir, path.join(dir, 'nopkg.sock'), { script: path.join(copy, 'core', 'start-server.js') }).exited;
    const cases = [
      ['taken socket', second, /error another server already answers on .*taken\.sock: stop it first with "nuvra-search --stop"\n/],
      ['no packages', unloaded, /error cannot load the server \(were its packages installed with "npm ci"\?\): Error: Cannot find module/],
    ];
    for (const [name, { code, stderr }, expected] of cases) {
      assert.strictEqual(code, 1, name);
      assert.match(stderr, expected, name);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('an argument other than --serve is refused with the usage', () => {
  const result = spawnSync(process.execPath, [START, '--serv'], { encoding: 'utf8', timeout: 10_000 });
  assert.strictEqual(result.status, 2);
  assert.match(result.stderr, /^usage: node core\/start-server\.js \[--serve\]\n/);
});

// (A server that never stops by itself fails the test at its time-out rather than hanging it.)
test('a server with no request for NUVRA_SEARCH_IDLE_TIMEOUT seconds stops by itself, saving its cache first', { timeout: 60_000 }, async () => {
  const root = makeTree({ 'a.txt': 'needle\n' });
  const socket = path.join(root, 'idle.sock');
  const home = makeTree();
  const { child, exited } = start(root, socket, { env: { NUVRA_SEARCH_IDLE_TIMEOUT: '1', XDG_CACHE_HOME: home } });
  try {
    assert.ok(await waitFor(() => fs.existsSync(socket)));
    assert.match(await ask(socket, get('/search?q=needle&mode=grep')), /1 match in 1 file\n$/);
    assert.deepStrictEqual(await exited, { code: 0, signal: null });
    assert.strictEqual(fs.existsSync(socket), false);
    const log = fs.readFileSync(path.join(root, 'idle.log'), 'utf8');
    assert.match(log, /info stopping after 1 s without a request\n/);
    assert.match(log, /info no request for 1 s: stopping\n(.*\n)*.* info stopped\n$/);
    // What it saved makes the next start cheap.
    const saved = fs.readdirSync(path.join(home, 'nuvra-search'));
    assert.strictEqual(saved.length, 1);
    assert.ok(fs.readdirSync(path.join(home, 'nuvra-search', saved[0])).length > 0);
  } finally {
    child.kill('SIGKILL');
    fs.rmSync(root, { recursive: true, force: true });
    fs.rmSync(home, { recursive: true, force: true });
  }
});
