'use strict';
// The server in this process on a real socket: routing, error answers, connection limits, the
// stop, and the socket file's ownership.
const assert = require('node:assert');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { test } = require('node:test');

const { SearchServer } = require('../server');
const { ask, bodyOf, makeTree, sleep, waitFor, writeFiles } = require('./support/project');

async function withServer(layout, options, body) {
  const root = makeTree(layout);
  const socket = path.join(root, 's.sock');
  // A progress line only where a test asks for one: a slow first load must not add one.
  const server = new SearchServer({ root, socketPath: socket, workers: 2, progressMs: 60_000, ...options });
  assert.strictEqual(await server.start(), true);
  try {
    await body({ root, socket, server });
  } finally {
    await server.stop();
    fs.rmSync(root, { recursive: true, force: true });
  }
}

const get = (target) => `GET ${target} HTTP/1.0\r\nHost: l\r\n\r\n`;

test('every request is answered, errors by their code, in JSON when JSON was asked for', async () => {
  await withServer({ 'a.txt': 'needle\n' }, {}, async ({ socket }) => {
    assert.strictEqual(await ask(socket, null), '');
    const cases = [
      [get('/nowhere'), /^HTTP\/1\.0 404 Not Found\r\n[^]*\r\n\r\nno such target: \/nowhere\n$/],
      ['POST /search?q=x HTTP/1.0\r\n\r\n', /^HTTP\/1\.0 405 /],
      [get('/search?q=x&mode=grep&k=0'), /^HTTP\/1\.0 400 [^]*parameter k must be/],
      [get('/search?q=%zz'), /^HTTP\/1\.0 400 [^]*malformed escape/],
      [get('/search?q=x&mode=grep&glob='), /^HTTP\/1\.0 400 [^]*parameter glob must not be empty\n$/],
      [get('/search?q=x&type=bogus'), /^HTTP\/1\.0 400 [^]*unknown type "bogus"; known kinds: function, class, method, interface, struct, enum, type, module, macro, constant\n$/],
      ['nonsense\r\n\r\n', /^HTTP\/1\.0 400 /],
      [`GET /${'x'.repeat(70 * 1024)}`, /^HTTP\/1\.0 431 /],
      // A head over the limit whose end arrives with it.
      [get(`/${'x'.repeat(100 * 1024)}`), /^HTTP\/1\.0 431 /],
      [get('/search?q=x%7B99999999999%7D&mode=grep'), /^HTTP\/1\.0 400 [^]*the repetition count 99999999999 is too large/],
      [get('/search?q=x&mode=grep&glob=%5B'), /^HTTP\/1\.0 400 [^]*error parsing glob "\[": unclosed character class; missing '\]'\n$/],
      [get('/search?q=x&mode=grep&glob=!%7Ba'), /^HTTP\/1\.0 400 [^]*error parsing glob "!\{a": unclosed alternate group/],
      [get('/search?q=a%0Ab&mode=grep&fixedString=true'), /^HTTP\/1\.0 400 [^]*a line feed cannot be matched/],
      [get('/search?q=a%0Ab&mode=grep'), /^HTTP\/1\.0 400 [^]*a line feed cannot be matched/],
      [get('/search?q=a%5Cnb&mode=grep'), /^HTTP\/1\.0 400 [^]*a line feed cannot be matched/],
      [get('/search?q=needle&mode=grep&color=false'), /\r\n\r\ngrep \/needle\/ in [^\n]*\na\.txt:1:1: needle\n1 match in 1 file\n$/],
    ];
    for (const [request, expected] of cases) assert.match(await ask(socket, request), expected, request.slice(0, 60));
    const json = [
      ['/search?q=x(&mode=grep&format=json', 400, 'BAD_PATTERN', 'invalid regular expression "x(": unterminated group'],
      ['/search?q=x&mode=fuzzy&format=json', 400, 'UNKNOWN_MODE', /^unknown mode "fuzzy"/],
      ['/search?q=%zz&format=json', 400, 'BAD_REQUEST', 'malformed escape "%zz"'],
      ['/search?q=x&k=0&format=json', 400, 'BAD_PARAMETER', /^parameter k must be/],
    ];
    for (const [target, status, code, message] of json) {
      const answer = await ask(socket, get(target));
      assert.match(answer, new RegExp(`^HTTP/1\\.0 ${status} [^]*Content-Type: application/json\r\n`), target);
      const error = JSON.parse(bodyOf(answer)).error;
      assert.strictEqual(error.code, code);
      if (typeof message === 'string') assert.strictEqual(error.message, message);
      else assert.match(error.message, message);
    }
  });
});

test('a client that half-closes after its request gets the whole answer', async () => {
  await withServer({ 'a.txt': 'needle\n' }, {}, async ({ socket }) => {
    const answer = await ask(socket, get('/search?q=needle&mode=grep&decorate=false&color=false'), { halfClose: true });
    assert.strictEqual(bodyOf(answer), 'a.txt:1:1: needle\n1 match in 1 file\n');
  });
});

test('a slow sender loses its slot at the head deadline, and idle ones make room for searches', async () => {
  const limits = { headDeadlineMs: 400, maxConnections: 4 };
  await withServer({ 'a.txt': 'needle\n' }, { limits }, async ({ socket }) => {
    const slow = net.connect(socket);
    let closedAt = null;
    const began = Date.now();
    slow.on('close', () => (closedAt = Date.now()));
    slow.on('error', () => {});
    const drip = setInterval(() => slow.write('G'), 50);
    await waitFor(() => closedAt !== null, 3000);
    clearInterval(drip);
    assert.ok(closedAt !== null && closedAt - began < 2000, 'a byte every 50 ms kept the connection');

    // Past the cap, a newcomer finds every slot young and is told the server is busy; once the
    // idle ones have waited, a search takes the oldest one's slot.
    const idle = [];
    const told = [];
    for (let i = 0; i < 6; i++) {
      const connection = net.connect(socket);
      connection.on('error', () => {});
      connection.on('data', (data) => told.push(String(data)));
      idle.push(connection);
      await sleep(10);
    }
    await sleep(300);
    assert.strictEqual(told.length, 2);
    assert.match(told[0], /^HTTP\/1\.0 503 Service Unavailable\r\n[^]*the server is busy: too many connections\n$/);
    const answer = await ask(socket, get('/search?q=needle&mode=grep&decorate=false&color=false'));
    assert.strictEqual(bodyOf(answer), 'a.txt:1:1: needle\n1 match in 1 file\n');
    for (const connection of idle) connection.destroy();
  });
});

test('"/stop" removes the socket file and stops listening before it answers, with no body', async () => {
  const root = makeTree({ 'a.txt': 'needle\n' });
  const socket = path.join(root, 's.sock');
  const server = new SearchServer({ root, socketPath: socket, workers: 1 });
  try {
    assert.strictEqual(await server.start(), true);
    const seen = await new Promise((resolve) => {
      const connection = net.connect(socket);
      let text = '';
      let fileAtFirstByte = null;
      connection.on('data', (data) => {
        if (fileAtFirstByte === null) fileAtFirstByte = fs.existsSync(socket);
        text += data;
      });
      connection.on('end', () => resolve({ text, fileAtFirstByte }));
      connection.write(get('/stop'));
    });
    assert.strictEqual(seen.fileAtFirstByte, false);
    assert.match(seen.text, /^HTTP\/1\.0 200 OK\r\n/);
    assert.strictEqual(bodyOf(seen.text), '');
    await server.stopped;
    assert.ok(!server.listener.listening);
  } finally {
    await server.stop();
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('a server whose socket file was deleted leaves without touching the next one', async () => {
  const root = makeTree({ 'a.txt': 'needle\n' });
  const socket = path.join(root, 's.sock');
  const first = new SearchServer({ root, socketPath: socket, workers: 1 });
  const second = new SearchServer({ root, socketPath: socket, workers: 1 });
  try {
    assert.strictEqual(await first.start(), true);
    fs.unlinkSync(socket); // as a /tmp cleaner would
    assert.strictEqual(await second.start(), true);
    const left = await Promise.race([first.stopped.then(() => true), sleep(5000).then(() => false)]);
    assert.ok(left, 'the first server did not notice it lost its socket file');
    await sleep(2500); // one more ownership check of the second server
    assert.ok(fs.existsSync(socket), 'the first server removed the second one\'s socket file');
    assert.match(await ask(socket, get('/search?q=needle&mode=grep')), /1 match in 1 file\n$/);
  } finally {
    await first.stop();
    await second.stop();
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('a second server for an answering socket does not start; a stale file is replaced', async () => {
  await withServer({ 'a.txt': 'needle\n' }, {}, async ({ root, socket }) => {
    const other = new SearchServer({ root, socketPath: socket, workers: 1 });
    assert.strictEqual(await other.start(), false);
    assert.match(await ask(socket, get('/search?q=needle&mode=grep')), /1 match in 1 file\n$/);
  });
  const root = makeTree({ 'a.txt': 'needle\n' });
  const socket = path.join(root, 's.sock');
  writeFiles(root, { 's.sock': 'left behind' });
  const server = new SearchServer({ root, socketPath: socket, workers: 1 });
  try {
    assert.strictEqual(await server.start(), true);
    assert.ok(fs.statSync(socket).isSocket());
    assert.strictEqual(fs.statSync(socket).mode & 0o777, 0o600);
  } finally {
    await server.stop();
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('a file deleted after a ranked search is gone from the next one', async () => {
  const layout = { 'keep.py': 'def parse_cookie():\n    pass\n', 'drop.py': 'def parse_cookie_jar():\n    pass\n' };
  await withServer(layout, {}, async ({ root, socket }) => {
    const names = async () => JSON.parse(bodyOf(await ask(socket, get('/search?q=parse%20cookie&format=json')))).results.map((r) => r.path);
    assert.deepStrictEqual((await names()).sort(), ['drop.py', 'keep.py']);
    fs.unlinkSync(path.join(root, 'drop.py'));
    assert.deepStrictEqual(await names(), ['keep.py']);
    fs.writeFileSync(path.join(root, 'keep.py'), 'def other():\n    pass\n');
    assert.deepStrictEqual(await names(), []);
  });
});

test('explain=true gives each ranked result the signals that add up to its score; without it, none', async () => {
  const layout = { 'keep.py': 'def parse_cookie():\n    pass\n', 'jar.py': 'def parse_cookie_jar():\n    pass\n' };
  await withServer(layout, {}, async ({ socket }) => {
    const results = async (extra) => JSON.parse(bodyOf(await ask(socket, get(`/search?q=parse%20cookie&format=json${extra}`)))).results;
    for (const result of await results('&explain=true')) {
      assert.strictEqual(typeof result.explain.stage, 'string');
      // The answer's scores are rounded to four places.
      assert.ok(Math.abs(result.explain.signals.reduce((n, s) => n + s.share, 0) - result.score) < 1e-4, JSON.stringify(result));
    }
    assert.ok((await results('')).every((result) => !('explain' in result)));
  });
});

test('files left out are counted in the closing line, at the size limit and one byte past it', async () => {
  const layout = {
    'edge.txt': `needle${'x'.repeat((16 << 20) - 6)}`,
    'over.txt': `needle${'x'.repeat((16 << 20) - 5)}`,
    'bin.dat': 'needle\0',
    // Binary data past the first 64 KiB read: the lines read before it are searched.
    'late.dat': `needle one\n${'x\n'.repeat(40_000)}needle two\n\0needle three\n`,
  };
  await withServer(layout, {}, async ({ socket }) => {
    const text = bodyOf(await ask(socket, get('/search?q=needle&mode=grep&decorate=false&color=false&glob=*.txt&maxMatches=5')));
    assert.match(text, /^edge\.txt:1:1: needle/);
    // The binary file goes unnamed: nobody expects it searched.
    assert.match(text, /\n1 match in 1 file; 1 file not searched: 1 larger than 16 MiB; 1 file searched only up to binary data\n$/);
    const late = bodyOf(await ask(socket, get('/search?q=needle&mode=grep&decorate=false&color=false&glob=late.dat')));
    assert.match(late, /^late\.dat:1:1: needle one\n1 match in 1 file; /);
    const json = JSON.parse(bodyOf(await ask(socket, get('/search?q=needle&mode=grep&format=json'))));
    assert.deepStrictEqual(json.notSearched, { tooLarge: 1, unreadable: 0, textBeforeBinary: 1, unreadableDirectories: 0 });
  });
});

test('the comment above a definition comes before it: whole in a full answer, its beginning at mid', async () => {
  const kernelDoc = [
    '/**',
    ' * balance_dirty_pages_ratelimited_flags - Balance dirty memory state.',
    ' * @mapping: address_space which was dirtied.',
    ' * @flags: BDP flags.',
    ' *',
    ' * Processes which are dirtying memory should call in here once for each page',
    ' * which was newly dirtied.',
    ' */',
  ];
  const layout = {
    'mm/page-writeback.c': `#include <linux/mm.h>\n\n${kernelDoc.join('\n')}\nint balance_dirty_pages_ratelimited_flags(struct address_space *mapping,\n\t\tunsigned int flags)\n{\n\treturn 0;\n}\n`,
    'context.go': 'package context\n\n// propagateCancel arranges for child to be canceled when parent is.\n// It sets the parent context of c.\nfunc (c *cancelCtx) propagateCancel(parent Context, child canceler) {\n\tc.Context = parent\n}\n',
  };
  const numbered = (first, lines) => lines.map((text, i) => `${String(first + i).padStart(2)} | ${text}\n`).join('');
  await withServer(layout, {}, async ({ socket }) => {
    const first = async (query, extra = '') => {
      const text = bodyOf(await ask(socket, get(`/search?q=${query}&k=1&color=false&decorate=false${extra}`)));
      return text.slice(text.indexOf('\n') + 1);
    };
    const definition = ['int balance_dirty_pages_ratelimited_flags(struct address_space *mapping,', '\t\tunsigned int flags)'];
    const cases = [
      ['full', await first('balance_dirty_pages_ratelimited_flags'), numbered(3, [...kernelDoc, ...definition])],
      ['mid', await first('balance_dirty_pages_ratelimited_flags', '&mid=true'), numbered(3, kernelDoc.slice(0, 3)) + '   | ... 5 more lines of comment\n' + numbered(11, definition)],
      ['go', await first('propagateCancel'), layout['context.go'].split('\n').slice(2, 5).map((text, i) => `${3 + i} | ${text}\n`).join('')],
    ];
    for (const [name, text, expected] of cases) assert.ok(text.startsWith(expected), `${name}:\n${text}`);
    // One line per result shows the signature alone.
    assert.strictEqual(bodyOf(await ask(socket, get('/search?q=propagateCancel&k=1&color=false&decorate=false&summary=true'))).split('\n')[0], 'context.go:5 method propagateCancel  func (c *cancelCtx) propagateCancel(parent Context, child canceler) {');
  });
});

test('a ranked search never waits in silence for the index', async () => {
  const layout = {};
  // Files long enough that their index is still being built a few polls after the search comes,
  // however many cores share the work.
  const body = Array.from({ length: 400 }, (_, j) => `    field_${j} = request.values_${j}\n`).join('');
  for (let i = 0; i < 400; i++) layout[`src/f${i}.py`] = `def handler_${i}(request):\n${body}    return parse_cookie(request, ${i})\n`;
  layout['src/cookie.py'] = 'def parse_cookie(request, n):\n    return n\n';
  const index = { indexPatienceMs: 0, buildAtLoad: false };
  // A program gets what is ready now, and is told it is partial.
  await withServer(layout, { index }, async ({ socket }) => {
    const json = JSON.parse(bodyOf(await ask(socket, get('/search?q=parse_cookie&format=json'))));
    assert.strictEqual(json.partial.total, 401);
    assert.ok(json.partial.indexed < 401);
    assert.match(json.partial.note, /^note: partial answer: the ranking index holds \d+ of 401 files so far/);
  });
  await withServer(layout, { index }, async ({ socket }) => {
    const text = bodyOf(await ask(socket, get('/search?q=parse_cookie&decorate=false&color=false&summary=true')));
    assert.match(text, /^note: partial answer: the ranking index holds \d+ of 401 files so far; ask again in a moment for the whole\n/);
    assert.ok(!text.includes('\x1b'));
  });
  // A person sees the count rewritten in place, erased before the whole answer.
  await withServer(layout, { index, progressMs: 20 }, async ({ socket }) => {
    // Once loaded (a grep waits for the load; it does not build the index).
    await ask(socket, get('/search?q=parse_cookie&mode=grep&decorate=false&color=false&maxMatches=1'));
    const text = bodyOf(await ask(socket, get('/search?q=parse_cookie&color=false&summary=true')));
    assert.match(text, /^indexing for ranked search: \d+ of 401 files\n/);
    const answer = text.slice(text.lastIndexOf('\x1b[1A\x1b[2K') + '\x1b[1A\x1b[2K'.length);
    assert.ok(text.includes('\x1b[1A\x1b[2K'), 'the progress line is not erased');
    assert.match(answer, /^ranked search: "parse_cookie" \(10 of top 10\)\nsrc\/cookie\.py:1 function parse_cookie {2}def parse_cookie\(request, n\):\n/);
    assert.ok(!answer.includes('partial'));
  });
});

test('a search that waits for the first load shows its progress to a person, and only to a person', async () => {
  const layout = {};
  for (let i = 0; i < 300; i++) layout[`src/f${i}.py`] = `def handler_${i}(request):\n    return parse_cookie(request, ${i})\n`;
  layout['src/cookie.py'] = 'def parse_cookie(request, n):\n    return n\n';
  const erase = '\x1b[1A\x1b[2K';
  // Each search is asked at once after the start, while the files are still being loaded.
  const cases = [
    ['/search?q=parse_cookie&mode=grep&color=false&maxMatches=1', /^grep \/parse_cookie\/ in .*\nsrc\/cookie\.py:1:5: def parse_cookie/],
    ['/search?q=parse_cookie&color=false&summary=true', /^ranked search: "parse_cookie" \(10 of top 10\)\nsrc\/cookie\.py:1 function parse_cookie /],
  ];
  for (const [target, expected] of cases) {
    await withServer(layout, { progressMs: 0 }, async ({ socket }) => {
      const text = bodyOf(await ask(socket, get(target)));
      assert.match(text, /^loading the project(: \d+ of 301 files|: looking for files, \d+ found)?\n/, target);
      assert.ok(text.includes(erase), `${target}: the progress line is not erased`);
      // What follows the last erasure is the answer alone (a ranked one may show the index's
      // progress in turn, erased the same way).
      assert.match(text.slice(text.lastIndexOf(erase) + erase.length), expected, target);
    });
  }
  // A program's answer never carries progress, nor does JSON.
  for (const target of ['/search?q=parse_cookie&mode=grep&decorate=false&color=false', '/search?q=parse_cookie&format=json&mode=grep']) {
    await withServer(layout, { progressMs: 0 }, async ({ socket }) => {
      const text = bodyOf(await ask(socket, get(target)));
      assert.ok(!text.includes('loading') && !text.includes('\x1b'), target);
    });
  }
});

test('a catastrophic pattern finishes in time linear in its input while others are answered', { timeout: 60_000 }, async () => {
  const layout = { 'ok.txt': 'needle\n' };
  for (let i = 0; i < 40; i++) layout[`runs/f${i}.txt`] = `${'a'.repeat(3000)}b\n${'x'.repeat(3000)}\n`;
  await withServer(layout, {}, async ({ socket }) => {
    const began = Date.now();
    const catastrophic = ['(a+)+$', '(x+x+)+y', '(a|aa)+$'].map((pattern) =>
      ask(socket, get(`/search?q=${encodeURIComponent(pattern)}&mode=grep&decorate=false&color=false`)));
    const simple = await ask(socket, get('/search?q=needle&mode=grep&decorate=false&color=false'));
    assert.strictEqual(bodyOf(simple), 'ok.txt:1:1: needle\n1 match in 1 file\n');
    for (const answer of await Promise.all(catastrophic)) assert.match(bodyOf(answer), /^0 matches in 0 files\n$/);
    assert.ok(Date.now() - began < 60_000);
  });
});
