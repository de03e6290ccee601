'use strict';
// The state kept across restarts: saved by one server, taken back by the next for the files
// that did not change, refused when damaged or foreign, private to the user.
const assert = require('node:assert');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const { cacheDirFor, openCacheDir } = require('../files/cache-dir');
const { cacheLimitOf } = require('../files/cache-upkeep');
const { RankIndex } = require('../rank/rank-index');
const { SavedShare, saveShare } = require('../workers/share-cache');
const { MESSAGE } = require('../protocol');
const { SearchServer } = require('../server');
const { ask, bodyOf, makeTree, writeFiles } = require('./support/project');

const get = (target) => `GET ${target} HTTP/1.0\r\nHost: l\r\n\r\n`;

// Runs a server over `root` with its cache in `cacheDir` until `body` is done; returns what
// its first load took from the cache and read. With `searchFirst`, `body` begins while the
// files are still being loaded, as a client that started the server does.
async function run(root, cacheDir, body, { searchFirst = false, workers = 2, cacheLimit = null } = {}) {
  const socket = path.join(cacheDir, 's.sock');
  const server = new SearchServer({ root, socketPath: socket, workers, cacheDir, cacheLimit });
  assert.strictEqual(await server.start(), true);
  try {
    if (!searchFirst) await server.project.mirror.refresh();
    await body(socket, server);
    return server.project.mirror.firstLoad;
  } finally {
    await server.stop();
  }
}

// The bytes the shares' ranking indexes hold in memory (none while a saved one is unread).
async function indexBytes(server) {
  const { pool } = server.project;
  const parts = await Promise.all(pool.shares.map((_, i) => pool.request(i, MESSAGE.MEMORY, {})));
  return parts.reduce((n, part) => n + part.chunks + part.postings + part.terms, 0);
}

// The definitions a ranked search finds (code outside definitions left out).
const ranked = async (socket, query) =>
  JSON.parse(bodyOf(await ask(socket, get(`/search?q=${query}&format=json`))))
    .results.filter((r) => r.kind !== 'window')
    .map((r) => `${r.path}:${r.name}`);
const grep = async (socket, pattern) => bodyOf(await ask(socket, get(`/search?q=${pattern}&mode=grep&decorate=false&color=false`)));

const layout = {
  'src/cookie.go': 'package http\n\nfunc readCookies(h Header) []*Cookie {\n\treturn nil\n}\n',
  'src/server.go': 'package http\n\nfunc (s *Server) Shutdown() error {\n\treturn nil\n}\n',
  'src/gone.go': 'package http\n\nfunc goneSoon() {}\n',
  'logo.bin': 'PNG\0\0data',
  // A byte that is not UTF-8, which the cache (saving UTF-8) cannot keep as it is.
  'notes/latin1.txt': Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x20, 0x61, 0x75, 0x0a]),
};

test('a restarted server reads no unchanged file, and reads what changed', async () => {
  const root = makeTree(layout);
  const cacheDir = makeTree();
  try {
    const first = await run(root, cacheDir, async (socket) => {
      assert.deepStrictEqual(await ranked(socket, 'readCookies'), ['src/cookie.go:readCookies']);
    });
    first.rejected.sort();
    assert.deepStrictEqual(first, { restored: 0, read: 5, rejected: ['share 0: none saved yet', 'share 1: none saved yet'] });
    assert.deepStrictEqual(fs.readdirSync(cacheDir).filter((f) => f.endsWith('.idx')).sort(), ['share-0-of-2.idx', 'share-1-of-2.idx']);

    // Nothing changed: every file, the binary one too, comes from the cache. The index is read
    // only when a ranked search asks for it.
    const second = await run(root, cacheDir, async (socket, server) => {
      assert.strictEqual(await grep(socket, 'func%20goneSoon'), 'src/gone.go:3:1: func goneSoon() {}\n1 match in 1 file\n');
      // The byte is still no character after the restart.
      assert.match(await grep(socket, 'caf.%20'), /^0 matches in 0 files/);
      assert.match(await grep(socket, 'caf'), /^notes\/latin1\.txt:1:1: caf\ufffd au\n1 match/);
      assert.strictEqual(await indexBytes(server), 0);
      assert.deepStrictEqual(await ranked(socket, 'readCookies'), ['src/cookie.go:readCookies']);
      assert.ok((await indexBytes(server)) > 0);
    });
    assert.deepStrictEqual(second, { restored: 5, read: 0, rejected: [] });

    // A changed, an added and a deleted file: only the first two are read.
    writeFiles(root, { 'src/cookie.go': 'package http\n\nfunc parseCookieValue(raw string) string {\n\treturn raw\n}\n', 'src/added.go': 'package http\n\nfunc readCookiesAgain() {}\n' });
    fs.unlinkSync(path.join(root, 'src/gone.go'));
    const third = await run(root, cacheDir, async (socket) => {
      const cookies = await ranked(socket, 'readCookies');
      assert.strictEqual(cookies[0], 'src/added.go:readCookiesAgain');
      assert.ok(!cookies.includes('src/cookie.go:readCookies'), 'the changed file still counts with its old text');
      assert.strictEqual((await ranked(socket, 'parseCookieValue'))[0], 'src/cookie.go:parseCookieValue');
      assert.deepStrictEqual(await ranked(socket, 'goneSoon'), []);
      assert.match(await grep(socket, 'goneSoon'), /^0 matches in 0 files/);
    });
    assert.deepStrictEqual(third, { restored: 3, read: 2, rejected: [] });

    // Only a deletion: nothing to read. The index is read to take the deletion in and save it,
    // then left on disk again until a search asks for it.
    fs.unlinkSync(path.join(root, 'src/added.go'));
    const fourth = await run(root, cacheDir, async (socket, server) => {
      await server.project.settled;
      assert.strictEqual(await indexBytes(server), 0);
      assert.match(await grep(socket, 'readCookiesAgain'), /^0 matches in 0 files/);
      assert.ok(!(await ranked(socket, 'readCookiesAgain')).some((found) => found.startsWith('src/added.go')));
      assert.deepStrictEqual(await ranked(socket, 'Shutdown'), ['src/server.go:Shutdown']);
      assert.ok((await indexBytes(server)) > 0);
    });
    assert.deepStrictEqual(fourth, { restored: 4, read: 0, rejected: [] });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
    fs.rmSync(cacheDir, { recursive: true, force: true });
  }
});

test('an index saved and then read from its file answers as before, and takes changes', async () => {
  const root = makeTree(layout);
  const cacheDir = makeTree();
  try {
    await run(root, cacheDir, async (socket, server) => {
      assert.deepStrictEqual(await ranked(socket, 'readCookies'), ['src/cookie.go:readCookies']);
      await server.project.save(false);
      assert.deepStrictEqual(await ranked(socket, 'readCookies'), ['src/cookie.go:readCookies']);
      assert.deepStrictEqual(await ranked(socket, 'Shutdown'), ['src/server.go:Shutdown']);
      // New terms and postings, and chunks that go: the parts on disk come back into memory.
      writeFiles(root, { 'src/cookie.go': 'package http\n\nfunc parseCookieValue(raw string) string {\n\treturn raw\n}\n' });
      assert.deepStrictEqual(await ranked(socket, 'parseCookieValue'), ['src/cookie.go:parseCookieValue']);
      assert.ok(!(await ranked(socket, 'readCookies')).includes('src/cookie.go:readCookies'));
      assert.deepStrictEqual(await ranked(socket, 'Shutdown'), ['src/server.go:Shutdown']);
      // Saved again with those changes, and read from the file again.
      await server.project.save(false);
      assert.deepStrictEqual(await ranked(socket, 'parseCookieValue'), ['src/cookie.go:parseCookieValue']);
      assert.deepStrictEqual(await ranked(socket, 'goneSoon'), ['src/gone.go:goneSoon']);
    });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
    fs.rmSync(cacheDir, { recursive: true, force: true });
  }
});

test('a damaged or foreign cache is refused and rebuilt, never trusted', async () => {
  const root = makeTree(layout);
  const cacheDir = makeTree();
  const file = path.join(cacheDir, 'share-0-of-2.idx');
  // Changes the sections `names` of both shares' files with `edit(bytes, section)`.
  const editSections = (names, edit) => {
    for (const name of ['share-0-of-2.idx', 'share-1-of-2.idx']) {
      const bytes = fs.readFileSync(path.join(cacheDir, name));
      const headLength = bytes.readUInt32LE(bytes.length - 20);
      const header = JSON.parse(bytes.subarray(bytes.length - 20 - headLength, bytes.length - 20).toString());
      for (const section of names) edit(bytes, header.sections[section]);
      fs.writeFileSync(path.join(cacheDir, name), bytes);
    }
  };
  const damages = [
    ['truncated', () => fs.truncateSync(file, Math.floor(fs.statSync(file).size / 2)), /not a cache file, or cut short/],
    // The index is read when the first ranked search needs it: a flaw in it is found then, and
    // the index is built again from the texts.
    ['a flipped byte', () => editSections(['chunkStart'], (bytes, { offset, bytes: length }) => (bytes[offset + Math.floor(length / 2)] ^= 0x40)), null],
    ['a file saved for another share', () => fs.renameSync(path.join(cacheDir, 'share-1-of-2.idx'), file), /share 0: saved for share 1, not 0/],
    // The texts are read back after the index: a flaw there is found late, and still refused.
    ['a flipped byte in the saved texts', () => editSections(['texts'], (bytes, { offset, bytes: length }) => length > 0 && (bytes[offset + Math.floor(length / 2)] ^= 0x01)), null],
    // The postings are left on disk and checked block by block as searches read them: zeroed,
    // every posting would name the first chunk.
    ['zeroed postings', () => editSections(['postChunk'], (bytes, { offset, bytes: length }) => bytes.fill(0, offset, offset + length)), null],
    // So is the term table: with its spellings zeroed, no word of a query would be found.
    ['zeroed term spellings', () => editSections(['terms.chars'], (bytes, { offset, bytes: length }) => bytes.fill(0, offset, offset + length)), null],
    // And each term's count and where its postings start: zeroed, no term would be held anywhere.
    ['zeroed term counts', () => editSections(['df'], (bytes, { offset, bytes: length }) => bytes.fill(0, offset, offset + length)), null],
    ['zeroed postings offsets', () => editSections(['offsets'], (bytes, { offset, bytes: length }) => bytes.fill(0, offset, offset + length)), null],
  ];
  try {
    // Every line of every file, and where each definition is, as a server without a cache sees them.
    let everything = null;
    let definitions = null;
    const whereDefined = async (socket) => {
      const found = [];
      for (const query of ['readCookies', 'Shutdown', 'goneSoon']) {
        const { results } = JSON.parse(bodyOf(await ask(socket, get(`/search?q=${query}&format=json`))));
        found.push(results.map(({ path: file, start, end, kind, name }) => `${file}:${start}-${end} ${kind} ${name}`));
      }
      return found;
    };
    await run(root, makeTree(), async (socket) => {
      everything = await grep(socket, '.');
      definitions = await whereDefined(socket);
    });
    // Each damage is met by a server searched once loaded, and by one searched at once (which
    // reads its index during the load).
    for (const [[name, damage, reason], searchFirst] of damages.flatMap((row) => [[row, false], [row, true]])) {
      await run(root, cacheDir, async () => {});
      damage();
      const load = await run(
        root,
        cacheDir,
        async (socket) => {
          assert.deepStrictEqual(await whereDefined(socket), definitions, name);
          assert.strictEqual(await grep(socket, '.'), everything, name);
        },
        { searchFirst },
      );
      if (reason !== null) {
        assert.ok(load.rejected.some((why) => reason.test(why)), `${name}: ${load.rejected}`);
        assert.ok(load.read >= 1, name);
      }
    }
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
    fs.rmSync(cacheDir, { recursive: true, force: true });
  }
});

test('saved texts come back whole across the pieces they are read in', async () => {
  const dir = makeTree();
  try {
    // Texts larger than a piece, and characters of several bytes wherever the pieces fall.
    const texts = new Map([
      ['a.txt', 'é€😀x'.repeat(600_000)],
      ['b.txt', ''],
      ['c.txt', 'short\n'],
      ['d.txt', 'z'.repeat(5 << 20)],
      ['e.txt', 'ü'.repeat(1_500_000)],
    ]);
    const index = new RankIndex();
    for (const [rel, text] of texts) index.addFile(rel, text);
    const known = new Map([...texts.keys()].map((rel) => [rel, { verdict: 1, size: 1, mtimeMs: 1, ctimeMs: 1, ino: 1 }]));
    const signatures = new Map([...texts.keys()].map((rel) => [rel, { bits: new Int32Array(1), apart: null }]));
    const header = { share: 0, shares: 1, root: '/r' };
    saveShare(path.join(dir, 's.idx'), header, known, index, texts, signatures);
    const saved = new SavedShare(path.join(dir, 's.idx'), header);
    const back = new Map();
    await saved.readTexts((rel, text) => back.set(rel, text));
    saved.close();
    assert.deepStrictEqual([...back.keys()], [...texts.keys()]);
    for (const [rel, text] of texts) assert.ok(back.get(rel) === text, rel);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('an index read back from its file counts and finds every term as the one saved, through changes', async () => {
  const dir = makeTree();
  // Enough terms that their counts and offsets span many blocks on disk; word i appears in
  // the files numbered by its divisors, so each term has its own count.
  const words = Array.from({ length: 6000 }, (_, i) => `w${i.toString(36)}x`);
  const fileText = (n) => `${words.filter((_, i) => i % (n + 1) === 0).join(' ')}\n`;
  const texts = new Map(Array.from({ length: 12 }, (_, n) => [`f${n}.txt`, fileText(n)]));
  const build = () => {
    const index = new RankIndex();
    for (const [rel, text] of texts) index.addFile(rel, text);
    index.merge();
    return index;
  };
  // Every word's count and the chunks that hold it, as a search would see them.
  const seen = (index) =>
    words.map((word) => {
      const holders = [];
      index.forEachHolder(word, (id) => holders.push(index.chunk(id).path));
      return `${word} ${index.stats([word]).df[0]} ${holders.sort().join(',')}`;
    });
  const known = new Map([...texts.keys()].map((rel) => [rel, { verdict: 1, size: 1, mtimeMs: 1, ctimeMs: 1, ino: 1 }]));
  const signatures = new Map([...texts.keys()].map((rel) => [rel, { bits: new Int32Array(1), apart: null }]));
  const header = { share: 0, shares: 1, root: '/r' };
  try {
    const inMemory = build();
    const expected = seen(inMemory);
    saveShare(path.join(dir, 's.idx'), header, known, build(), texts, signatures);
    const saved = new SavedShare(path.join(dir, 's.idx'), header);
    const restored = await saved.index();
    const leftOnDisk = build();
    leftOnDisk.leaveOnDisk(saved.onDisk());
    saved.close();
    assert.deepStrictEqual(seen(restored), expected);
    assert.deepStrictEqual(seen(leftOnDisk), expected);
    // A file changed and one added: the counts come back into memory and move with them.
    const change = (index) => {
      index.removeFile('f1.txt', texts.get('f1.txt'));
      index.addFile('f1.txt', fileText(6));
      index.addFile('g.txt', 'newword w0x\n');
      index.settle();
    };
    for (const index of [inMemory, restored, leftOnDisk]) change(index);
    const changed = seen(inMemory);
    assert.notDeepStrictEqual(changed, expected);
    assert.deepStrictEqual(seen(restored), changed);
    assert.deepStrictEqual(seen(leftOnDisk), changed);
    for (const index of [restored, leftOnDisk]) assert.strictEqual(index.stats(['newword']).df[0], 1);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the cache directory is private, and one that is not is never used', () => {
  const home = makeTree();
  try {
    const env = { XDG_CACHE_HOME: path.join(home, 'cache') };
    const dir = openCacheDir('/some/project', env);
    assert.strictEqual(dir, cacheDirFor('/some/project', env));
    assert.match(dir, /\/cache\/nuvra-search\/[0-9a-f]{16}$/);
    assert.strictEqual(fs.statSync(dir).mode & 0o777, 0o700);
    assert.strictEqual(fs.statSync(path.dirname(dir)).mode & 0o777, 0o700);
    fs.chmodSync(dir, 0o755);
    assert.strictEqual(openCacheDir('/some/project', env), null);
    fs.chmodSync(dir, 0o700);
    if (process.getuid() === 0) {
      fs.chownSync(dir, 65534, 65534);
      assert.strictEqual(openCacheDir('/some/project', env), null);
    }
    assert.match(cacheDirFor('/p', { HOME: '/home/u' }), /^\/home\/u\/\.cache\/nuvra-search\//);
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
});

test('a link, a FIFO or a file of another user where a share file goes is refused, never read', { timeout: 60_000 }, async () => {
  const root = makeTree(layout);
  const elsewhere = makeTree();
  const cacheDir = makeTree();
  const file = path.join(cacheDir, 'share-0-of-2.idx');
  try {
    // A sound file, saved for this very project and share, to point at or copy.
    await run(root, elsewhere, async () => {});
    const sound = path.join(elsewhere, 'share-0-of-2.idx');
    const planted = [
      ['a symbolic link to a sound file', () => fs.symlinkSync(sound, file), /share 0: a symbolic link/],
      ['a FIFO', () => execFileSync('mkfifo', [file]), /share 0: not a regular file/],
      ['a copy writable by others', () => fs.copyFileSync(sound, file) || fs.chmodSync(file, 0o666), /share 0: writable by others/],
    ];
    if (process.getuid() === 0) planted.push(['a copy owned by another user', () => fs.copyFileSync(sound, file) || fs.chownSync(file, 65534, 65534), /share 0: owned by another user/]);
    for (const [name, plant, reason] of planted) {
      fs.rmSync(file, { force: true });
      plant();
      const load = await run(root, cacheDir, async (socket) => {
        assert.match(await grep(socket, 'func%20goneSoon'), /^src\/gone\.go:3:1: func goneSoon/, name);
      });
      assert.ok(load.rejected.some((why) => reason.test(why)), `${name}: ${load.rejected}`);
    }
  } finally {
    for (const dir of [root, elsewhere, cacheDir]) fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a file rewritten to its old size, its modification time put back, is read again', async () => {
  const root = makeTree({ 'a.txt': 'alpha one\n', 'b.txt': 'beta one\n' });
  const cacheDir = makeTree();
  // A whole second, which a utimes call puts back exactly.
  const when = 1_700_000_000;
  for (const rel of ['a.txt', 'b.txt']) fs.utimesSync(path.join(root, rel), when, when);
  // Writes `text` (of the same length) over `rel` and puts its modification time back.
  const rewrite = (rel, text) => {
    fs.writeFileSync(path.join(root, rel), text);
    fs.utimesSync(path.join(root, rel), when, when);
  };
  try {
    await run(root, cacheDir, async (socket, server) => {
      assert.match(await grep(socket, 'alpha%20one'), /^a\.txt:1:1: alpha one\n/);
      // Under a running server.
      rewrite('a.txt', 'alpha two\n');
      await server.project.refresh();
      assert.match(await grep(socket, 'alpha%20two'), /^a\.txt:1:1: alpha two\n/);
      assert.match(await grep(socket, 'alpha%20one'), /^0 matches/);
    });
    // While no server runs.
    rewrite('b.txt', 'beta two\n');
    const load = await run(root, cacheDir, async (socket) => {
      assert.match(await grep(socket, 'beta%20two'), /^b\.txt:1:1: beta two\n/);
      assert.match(await grep(socket, 'alpha%20two'), /^a\.txt:1:1: alpha two\n/);
    });
    assert.deepStrictEqual(load, { restored: 1, read: 1, rejected: [] });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
    fs.rmSync(cacheDir, { recursive: true, force: true });
  }
});

test('a cache saved by one number of workers serves another, and is then replaced', async () => {
  const root = makeTree(layout);
  const cacheDir = makeTree();
  const shareFiles = () => fs.readdirSync(cacheDir).filter((name) => name.endsWith('.idx')).sort();
  const answers = async (socket) => [await grep(socket, 'func'), await grep(socket, 'caf'), await ranked(socket, 'readCookies'), await ranked(socket, 'Shutdown')];
  try {
    let expected = null;
    await run(root, cacheDir, async (socket) => (expected = await answers(socket)), { workers: 2 });
    for (const workers of [3, 1, 1]) {
      const load = await run(
        root,
        cacheDir,
        async (socket, server) => {
          assert.deepStrictEqual(await answers(socket), expected, `${workers} workers`);
          await server.project.settled;
        },
        { workers },
      );
      assert.deepStrictEqual(load, { restored: 5, read: 0, rejected: [] }, `${workers} workers`);
      assert.deepStrictEqual(shareFiles(), Array.from({ length: workers }, (_, i) => `share-${i}-of-${workers}.idx`));
    }
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
    fs.rmSync(cacheDir, { recursive: true, force: true });
  }
});

test('the temporary files of a save killed midway are removed at the next start', async () => {
  const root = makeTree(layout);
  const cacheDir = makeTree();
  // A process that has ended, and one still running (this one).
  const ended = execFileSync(process.execPath, ['-p', 'process.pid']).toString().trim();
  const stale = `share-0-of-2.idx.${ended}.k3j4.tmp`;
  const live = `share-1-of-2.idx.${process.pid}.a9b8.tmp`;
  try {
    writeFiles(cacheDir, { [stale]: 'half a save', [live]: 'a save under way' });
    await run(root, cacheDir, async () => {});
    const left = fs.readdirSync(cacheDir);
    assert.ok(!left.includes(stale), `${left}`);
    assert.ok(left.includes(live), `${left}`);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
    fs.rmSync(cacheDir, { recursive: true, force: true });
  }
});

test('all projects caches stay in their bound, the least recently used going first', async () => {
  const root = makeTree(layout);
  const base = makeTree();
  const folder = (name, bytes, usedAt) => {
    const dir = path.join(base, name);
    fs.mkdirSync(dir, { mode: 0o700 });
    if (bytes > 0) fs.writeFileSync(path.join(dir, 'share-0-of-1.idx'), Buffer.alloc(bytes));
    fs.utimesSync(dir, usedAt, usedAt);
    return dir;
  };
  const now = Date.now() / 1000;
  const oldest = folder('aaaaaaaaaaaaaaaa', 3 << 20, now - 3000);
  const older = folder('bbbbbbbbbbbbbbbb', 1 << 20, now - 2000);
  // Used long ago too, but this server's own: kept whatever its age.
  const own = folder('cccccccccccccccc', 0, now - 9000);
  const notACache = folder('not-a-project', 3 << 20, now - 9000);
  try {
    await run(root, own, async (socket, server) => await server.project.settled, { cacheLimit: 2.5 * (1 << 20) });
    assert.ok(!fs.existsSync(oldest));
    for (const kept of [older, own, notACache]) assert.ok(fs.existsSync(kept), kept);
    assert.ok(fs.readdirSync(own).includes('share-0-of-2.idx'));
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
    fs.rmSync(base, { recursive: true, force: true });
  }
});

test('the cache bound is read as a size', () => {
  const cases = [
    [undefined, 5 * 2 ** 30],
    ['', 5 * 2 ** 30],
    ['700', 700 << 20],
    ['700M', 700 << 20],
    ['2G', 2 * 2 ** 30],
    ['1.5GiB', 1.5 * (1 << 30)],
    ['512k', 512 << 10],
    ['0', Infinity],
  ];
  for (const [text, bytes] of cases) assert.strictEqual(cacheLimitOf(text), bytes, String(text));
  for (const text of ['-1', 'lots', '5X', '1e9']) assert.throws(() => cacheLimitOf(text), /is not a size/, text);
});

test('a save that finds the disk full is logged as a failed save', async (t) => {
  const base = makeTree();
  // A file system too small for the save (mounting one takes root).
  const mounted = process.getuid() === 0 && spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=64k', 'tmpfs', base]).status === 0;
  if (!mounted) {
    fs.rmSync(base, { recursive: true, force: true });
    return t.skip('no small file system can be mounted here');
  }
  const root = makeTree({ 'big.txt': 'a line of text that the cache keeps\n'.repeat(8000) });
  const lines = [];
  const log = { info: (text) => lines.push(`info ${text}`), error: (text, error) => lines.push(`error ${text}: ${error?.message}`), close() {} };
  const server = new SearchServer({ root, socketPath: path.join(root, 's.sock'), workers: 1, cacheDir: base, log });
  try {
    assert.strictEqual(await server.start(), true);
    await server.project.settled;
    assert.ok(lines.some((line) => /^error saving the cache failed: .*ENOSPC/.test(line)), lines.join('\n'));
    assert.ok(!lines.some((line) => line.includes('building the ranking index failed')), lines.join('\n'));
  } finally {
    await server.stop();
    spawnSync('umount', [base]);
    fs.rmSync(base, { recursive: true, force: true });
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('a server whose cache folder was removed to keep the bound saves into a new one', async () => {
  const root = makeTree(layout);
  const base = makeTree();
  const cacheDir = path.join(base, 'dddddddddddddddd');
  fs.mkdirSync(cacheDir, { mode: 0o700 });
  const server = new SearchServer({ root, socketPath: path.join(root, 's.sock'), workers: 2, cacheDir });
  try {
    assert.strictEqual(await server.start(), true);
    await server.project.settled;
    fs.rmSync(cacheDir, { recursive: true });
    writeFiles(root, { 'src/new.go': 'package http\n\nfunc addedLater() {}\n' });
    await server.project.refresh();
    assert.ok((await server.project.save(false)) > 0);
    assert.deepStrictEqual(fs.readdirSync(cacheDir).sort(), ['share-0-of-2.idx', 'share-1-of-2.idx']);
  } finally {
    await server.stop();
    fs.rmSync(root, { recursive: true, force: true });
    fs.rmSync(base, { recursive: true, force: true });
  }
});
