'use strict';
// The server driven by the real client: NUVRA_SEARCH_EXE names the built client, which finds
// core/start-server.js beside its build directory and starts it.
const assert = require('node:assert');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');

const client = process.env.NUVRA_SEARCH_EXE;
// The servers keep their caches here, not in the user's own cache directory.
const cacheHome = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvra-e2e-cache-'));
process.on('exit', () => fs.rmSync(cacheHome, { recursive: true, force: true }));
const skip = client ? false : 'NUVRA_SEARCH_EXE is not set';

function project(files) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvra-e2e-'));
  fs.writeFileSync(path.join(root, '.nuvra-search'), '');
  for (const [rel, content] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    fs.writeFileSync(path.join(root, rel), content);
  }
  return { root, socket: path.join(root, 's.sock') };
}

function run(p, args, cwd = p.root) {
  return new Promise((resolve) => {
    execFile(
      client,
      args,
      // The semantic stage's model is tested in model/; here it is off, and says so when asked for.
      { cwd, env: { PATH: process.env.PATH, NUVRA_SEARCH_SOCKET_PATH: p.socket, XDG_CACHE_HOME: cacheHome, NUVRA_SEARCH_MODEL: 'none' } },
      (error, stdout, stderr) => resolve({ status: error ? error.code : 0, stdout, stderr }),
    );
  });
}

// The pids of the server processes for `socket` (a server and the process standing in for it
// are two).
function processesOf(socket) {
  const pids = [];
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const environ = fs.readFileSync(`/proc/${pid}/environ`, 'utf8');
      if (cmdline.includes('start-server.js') && environ.split('\0').includes(`NUVRA_SEARCH_SOCKET_PATH=${socket}`)) pids.push(pid);
    } catch {}
  }
  return pids;
}

// The servers for `socket`: each process of theirs whose parent is none of them.
function serversOf(socket) {
  const pids = processesOf(socket);
  const parentOf = (pid) => /^PPid:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1];
  return pids.filter((pid) => {
    try {
      return !pids.includes(parentOf(pid));
    } catch {
      return false; // gone meanwhile
    }
  });
}

async function cleanUp(p) {
  await run(p, ['--stop']);
  for (const pid of processesOf(p.socket)) {
    try {
      process.kill(Number(pid), 'SIGKILL');
    } catch (error) {
      if (error.code !== 'ESRCH') throw error; // it ended between the look and the kill
    }
  }
  fs.rmSync(p.root, { recursive: true, force: true });
}

test('the first search starts the server, later ones use it, --stop ends it', { skip }, async () => {
  const p = project({
    'src/auth.js': 'class AuthService {}\n',
    'notes.md': 'nothing here\n',
    '.gitignore': 'generated/\n',
    'generated/auth.js': 'class AuthServiceCopy {}\n',
  });
  try {
    const first = await run(p, ['grep', 'class\\s+Auth\\w+'], path.join(p.root, 'src'));
    assert.strictEqual(first.stderr, '');
    assert.strictEqual(first.stdout, 'src/auth.js:1:1: class AuthService {}\n1 match in 1 file\n');
    assert.strictEqual(first.status, 0);
    assert.strictEqual(fs.statSync(p.socket).mode & 0o777, 0o600);
    const inode = fs.statSync(p.socket).ino;

    fs.writeFileSync(path.join(p.root, 'src/auth.js'), '// moved\n\nclass AuthServiceV2 {}\n');
    const second = await run(p, ['grep', 'class\\s+Auth\\w+', '--json']);
    assert.strictEqual(fs.statSync(p.socket).ino, inode, 'a second server was started');
    const answer = JSON.parse(second.stdout);
    assert.deepStrictEqual(answer.matches.map((m) => [m.path, m.line, m.text]), [['src/auth.js', 3, 'class AuthServiceV2 {}']]);

    const ranked = await run(p, ['AuthService', '-s']);
    assert.match(ranked.stdout, /^src\/auth\.js:3 class AuthServiceV2 {2}class AuthServiceV2 \{\}\n/);
    assert.strictEqual(ranked.status, 0);

    const bad = await run(p, ['grep', 'class(']);
    assert.strictEqual(bad.stdout, 'invalid regular expression "class(": unterminated group\n');

    const stop = await run(p, ['--stop']);
    // The server answers "/stop" with no body: the client's own line says it all.
    assert.strictEqual(stop.stdout, 'Stopping server...\n');
    assert.strictEqual(fs.existsSync(p.socket), false);
  } finally {
    await cleanUp(p);
  }
});

test('ranked search: the known symbol first, shorter resolutions, kinds, JSON, the stages of each mode', { skip }, async () => {
  const p = project({
    'src/session.py': 'class SessionStore:\n    def load_session(self, key):\n        return self.items[key]\n',
    'src/auth.ts': [
      'export class AuthService {',
      ...Array.from({ length: 30 }, (_, i) => `  step${i}() { return ${i}; }`),
      '}',
      'export function checkAuth(token: string) {',
      '  return new AuthService().step0();',
      '}',
      '',
    ].join('\n'),
    'docs/auth.md': 'AuthService signs users in. Auth auth auth.\n',
  });
  try {
    const full = await run(p, ['AuthService']);
    assert.match(full.stdout, /^1\. src\/auth\.ts:1-32 class AuthService \(score [0-9.]+\)\n 1 \| export class AuthService \{\n/);
    const mid = await run(p, ['AuthService', '--mid']);
    const summary = await run(p, ['AuthService', '-s']);
    assert.ok(summary.stdout.length < mid.stdout.length && mid.stdout.length < full.stdout.length);
    assert.strictEqual(summary.stdout.split('\n')[0], 'src/auth.ts:1 class AuthService  export class AuthService {');

    const functions = await run(p, ['auth', '--type', 'function', '-s']);
    assert.strictEqual(functions.stdout, 'src/auth.ts:33 function checkAuth  export function checkAuth(token: string) {\n');

    const json = JSON.parse((await run(p, ['load session', '--json', '-k', '1'])).stdout);
    assert.strictEqual(json.results.length, 1);
    assert.deepStrictEqual([json.results[0].name, json.results[0].kind, json.results[0].rank], ['load_session', 'method', 1]);
    assert.deepStrictEqual(json.stages, ['lexical-bm25', 'rerank', 'fusion-cc', 'graph-expansion']);
    assert.deepStrictEqual(Object.keys(json.timings), ['lexical', 'rerank', 'expand']);
    // Each switch changes the stages the answer lists.
    const switches = [
      [['--no-rerank', '--no-expand'], ['lexical-bm25']],
      [['--no-expand'], ['lexical-bm25', 'rerank', 'fusion-cc']],
      // Late interaction has no signal of its own: the switch is harmless.
      [['--no-late-interaction'], ['lexical-bm25', 'rerank', 'fusion-cc', 'graph-expansion']],
      [['-f', 'rrf'], ['lexical-bm25', 'rerank', 'fusion-rrf', 'graph-expansion']],
      [['-f', 'RRF', '--type', 'method'], ['lexical-bm25', 'type-filter', 'rerank', 'fusion-rrf', 'graph-expansion']],
    ];
    for (const [options, stages] of switches) {
      const answer = JSON.parse((await run(p, ['load session', '--json', ...options])).stdout);
      assert.deepStrictEqual(answer.stages, stages, options.join(' '));
      assert.strictEqual(answer.results[0].name, 'load_session', options.join(' '));
    }
    const unknown = await run(p, ['load session', '-f', 'max']);
    assert.match(unknown.stderr + unknown.stdout, /unknown fusion "max"; known fusions: cc, rrf/);

    // Pattern mode ranks only the chunks that hold a matching line.
    const pattern = await run(p, ['-e', 'return self\\.', 'session', '-s']);
    assert.strictEqual(pattern.stdout, 'src/session.py:2 method load_session  def load_session(self, key):\n');

    // With the model off, the semantic modes rank lexically and say so first; auto says nothing.
    const modes = [
      [['-m', 'semantic'], ['lexical-bm25', 'rerank', 'fusion-cc', 'graph-expansion']],
      [['-m', 'hybrid', '--no-rerank'], ['lexical-bm25', 'graph-expansion']],
      [['-m', 'semantic', '--no-rerank', '--no-expand'], ['lexical-bm25']],
    ];
    for (const [options, stages] of modes) {
      const answer = JSON.parse((await run(p, ['load session', '--json', ...options])).stdout);
      assert.deepStrictEqual(answer.stages, stages, options.join(' '));
      assert.deepStrictEqual(answer.semantic, { model: 'none', state: 'off', note: 'note: ranked lexically: the semantic stage is off (NUVRA_SEARCH_MODEL=none)' });
      const text = await run(p, ['load session', '-s', ...options]);
      assert.strictEqual(text.stdout.split('\n')[0], answer.semantic.note);
    }
    const question = JSON.parse((await run(p, ['how is a session loaded', '--json'])).stdout);
    assert.deepStrictEqual(question.stages.slice(0, 2), ['lexical-bm25', 'rerank']);
    assert.strictEqual(question.semantic?.note, undefined);
    assert.strictEqual(question.results[0].name, 'load_session');
  } finally {
    await cleanUp(p);
  }
});

test('ranked search reads the languages that a parser knows: Ruby and Kotlin definitions by name and kind', { skip }, async () => {
  const p = project({
    'app/session.rb': 'module Auth\n  # Signs a user in.\n  class Session\n    def sign_in(user)\n      check(user)\n    end\n  end\nend\n',
    'app/Guard.kt': 'class Guard {\n    fun allow(user: String): Boolean {\n        return true\n    }\n}\n',
  });
  try {
    assert.strictEqual((await run(p, ['sign_in', '-s', '-k', '1'])).stdout, 'app/session.rb:4 method sign_in  def sign_in(user)\n');
    assert.strictEqual((await run(p, ['allow', '-s', '-k', '1', '--type', 'method'])).stdout, 'app/Guard.kt:2 method allow  fun allow(user: String): Boolean {\n');
  } finally {
    await cleanUp(p);
  }
});

test('graph expansion: what the top result calls and what calls it, below it and marked, only when asked', { skip }, async () => {
  // Counters of one name, in files numbered 01 to 24, so that they weigh the same.
  const number = (n) => String(n).padStart(2, '0');
  const counter = () => `package stats\n\n// cookiesRead counts the cookies read so far.\nfunc cookiesRead() int {\n\treturn readCount\n}\n`;
  const p = project({
    'http/cookie.go': [
      'package http',
      '',
      '// readCookies parses all the cookies sent in a header.',
      'func readCookies(h Header) []*Cookie {',
      '\tvar cookies []*Cookie',
      '\tfor _, line := range h["Cookie"] {',
      '\t\tcookies = append(cookies, parseValue(line))',
      '\t}',
      '\treturn cookies',
      '}',
      '',
      '// parseValue makes one cookie of a line read from a header.',
      'func parseValue(line string) *Cookie {',
      '\treturn &Cookie{Raw: line}',
      '}',
      '',
    ].join('\n'),
    'http/request.go': 'package http\n\n// Cookies returns the request\'s cookies.\nfunc (r *Request) Cookies() []*Cookie {\n\treturn readCookies(r.Header)\n}\n',
    // A test that calls the result and holds the query's words: code comes before it.
    'http/cookie_test.go': 'package http\n\n// The cookies read from a header.\nfunc TestReadCookies(t *T) {\n\tcookies := readCookies(header("a=1"))\n\tcheck(t, cookies)\n}\n',
    ...Object.fromEntries(Array.from({ length: 24 }, (_, i) => [`stats/count${number(i + 1)}.go`, counter()])),
  });
  const counters = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => `stats/count${number(from + i)}.go:4 function cookiesRead`);
  try {
    const plain = await run(p, ['read cookies', '-s', '-k', '10', '--no-expand']);
    assert.deepStrictEqual(plain.stdout.split('\n').map((line) => line.split('  ')[0]), ['http/cookie.go:4 function readCookies', ...counters(1, 9), '']);
    // The callee and the caller hold every word of the query; of ten places, a neighbour takes
    // one, the callee first. The test that calls it, at its weight, holds too little to be added.
    const expanded = await run(p, ['read cookies', '-s', '-k', '10']);
    assert.deepStrictEqual(expanded.stdout.split('\n').map((line) => line.split('  ')[0]), [
      'http/cookie.go:4 function readCookies',
      'http/cookie.go:13 function parseValue (callee of readCookies)',
      ...counters(1, 8),
      '',
    ]);
    const json = JSON.parse((await run(p, ['read cookies', '--json', '-k', '10'])).stdout);
    assert.deepStrictEqual(json.results[1].via, { relation: 'callee', path: 'http/cookie.go', start: 4, name: 'readCookies' });
    assert.strictEqual(json.results[1].text, 'func parseValue(line string) *Cookie {\n\treturn &Cookie{Raw: line}\n}');
    assert.ok(json.results[1].score < json.results[0].score && json.results[1].score > json.results[2].score);
    // Twenty places have room for two, the second among places 11 to 20: the first ten stay as
    // they were.
    const wider = await run(p, ['read cookies', '-s', '-k', '20']);
    assert.deepStrictEqual(wider.stdout.split('\n').map((line) => line.split('  ')[0]), [
      'http/cookie.go:4 function readCookies',
      'http/cookie.go:13 function parseValue (callee of readCookies)',
      ...counters(1, 8),
      'http/request.go:4 method Cookies (caller of readCookies)',
      ...counters(9, 17),
      '',
    ]);
    // A filter holds for what expansion adds: the callee is a function, not a method.
    const methods = await run(p, ['read cookies', '-s', '--type', 'function']);
    assert.doesNotMatch(methods.stdout, /Cookies \(caller/);
  } finally {
    await cleanUp(p);
  }
});

test('a stale socket file is replaced', { skip }, async () => {
  const p = project({ 'a.txt': 'needle\n' });
  try {
    fs.writeFileSync(p.socket, 'left behind');
    const found = await run(p, ['grep', 'needle']);
    assert.strictEqual(found.stdout, 'a.txt:1:1: needle\n1 match in 1 file\n');
    assert.ok(fs.statSync(p.socket).isSocket());
  } finally {
    await cleanUp(p);
  }
});

test('two first searches at the same moment end with one server and two answers', { skip }, async () => {
  const p = project({ 'a.txt': 'needle\n' });
  try {
    const answers = await Promise.all([run(p, ['grep', 'needle']), run(p, ['grep', 'needle'])]);
    for (const answer of answers) assert.strictEqual(answer.stdout, 'a.txt:1:1: needle\n1 match in 1 file\n');
    // A server whose socket file was taken over leaves within its next ownership check.
    const deadline = Date.now() + 10_000;
    while (serversOf(p.socket).length > 1 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 200));
    assert.strictEqual(serversOf(p.socket).length, 1);
  } finally {
    await cleanUp(p);
  }
});

test('probes are harmless and every other request is answered', { skip }, async () => {
  const p = project({ 'a.txt': 'needle\n' });
  const ask = (request) =>
    new Promise((resolve) => {
      const connection = net.connect(p.socket);
      let answer = '';
      connection.on('data', (data) => (answer += data));
      connection.on('end', () => resolve(answer));
      connection.on('error', () => resolve(answer));
      if (request === null) connection.end();
      else connection.write(request);
    });
  try {
    await run(p, ['grep', 'needle']);
    assert.strictEqual(await ask(null), '');
    const cases = [
      ['GET /nowhere HTTP/1.0\r\n\r\n', /^HTTP\/1\.0 404 Not Found\r\n[^]*\r\n\r\nno such target: \/nowhere\n$/],
      ['POST /search?q=x HTTP/1.0\r\n\r\n', /^HTTP\/1\.0 405 /],
      ['GET /search?q=x&mode=grep&k=0 HTTP/1.0\r\n\r\n', /^HTTP\/1\.0 400 [^]*parameter k must be/],
      ['GET /search?q=%zz HTTP/1.0\r\n\r\n', /^HTTP\/1\.0 400 [^]*malformed escape/],
      ['GET /search?q=x&type=bogus HTTP/1.0\r\n\r\n', /^HTTP\/1\.0 400 [^]*unknown type "bogus"; known kinds: function, class, method, interface, struct, enum, type, module, macro, constant\n$/],
      ['nonsense\r\n\r\n', /^HTTP\/1\.0 400 /],
      ['GET /search?q=needle&mode=grep&color=false HTTP/1.0\r\nHost: l\r\n\r\n', /\r\n\r\ngrep \/needle\/ in [^\n]*\na\.txt:1:1: needle\n1 match in 1 file\n$/],
    ];
    for (const [request, expected] of cases) assert.match(await ask(request), expected, request);
  } finally {
    await cleanUp(p);
  }
});
