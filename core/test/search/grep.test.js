'use strict';
// Grep answers end to end below the HTTP edge: real files, real workers, pages merged.
const assert = require('node:assert');
const fs = require('node:fs');
const { after, before, test } = require('node:test');

const { grepAnswer } = require('../../search/grep');
const { collect, collectBytes, loadFiles, makeTree, searchOf } = require('../support/project');

let root;
let files;
function answer(query, options) {
  const given = new Set(query.split('&').map((pair) => pair.split('=')[0]));
  const defaults = ['mode=grep', 'color=false', 'decorate=false'].filter((pair) => !given.has(pair.split('=')[0]));
  return collect(grepAnswer(files.pool, searchOf([...defaults, query].join('&')), '/p', options));
}

// Lines 1..n, every `every`-th holding "hit".
const numbered = (n, every) => Array.from({ length: n }, (_, i) => ((i + 1) % every === 0 ? `hit ${i + 1}` : `line ${i + 1}`)).join('\n') + '\n';

before(async () => {
  const many = {};
  for (let i = 0; i < 20; i++) many[`many/f${String(i).padStart(2, '0')}.txt`] = 'cap\ncap\n';
  root = makeTree({
    'a.c': 'int a;\nint auth;\nint b;\nint c;\nint d;\nint authz;\nint e;\n',
    'src/b.c': 'auth\n',
    'big/long.txt': numbered(100_000, 1), // more than one page of rendered lines
    'big/context.txt': numbered(15_000, 10),
    // Lines that a sieve finds: more than a page of them, a CRLF file, and a line too long for
    // the room in which plain lines are written from the text's bytes.
    'regs/a.h': Array.from({ length: 60_000 }, (_, i) => (i % 7 === 3 ? `int lower_${i};` : `#define MM_REG${i % 5 ? '' : 'X'}_${i} 0x${i}`)).join('\n') + '\n',
    'regs/crlf.h': 'X MAX_1\r\nno\r\nIRQ_2\r\n',
    'regs/long.h': `short\n${'x '.repeat(150_000)}AB_1 end\nCD_2\n`,
    // Past ASCII in the name alone, and in the text alone.
    'odd/na\u00efve.txt': 'hit\n',
    'odd/plain.txt': 'hit \u0141\u00f3d\u017a\n',
    ...many,
  });
  // A byte that is not UTF-8 in a name and in a line.
  fs.mkdirSync(`${root}/odd`, { recursive: true });
  fs.writeFileSync(Buffer.from(`${root}/odd/caf\xe9.txt`, 'latin1'), Buffer.from('caf\xe9 hit\n', 'latin1'));
  files = await loadFiles(root, { workers: 3 });
});

after(() => {
  files.close();
  fs.rmSync(root, { recursive: true });
});

test('plain lines, the heading, the closing count and the cap', async () => {
  assert.strictEqual(await answer('q=auth&glob=*.c'), 'a.c:2:5: int auth;\na.c:6:5: int authz;\nsrc/b.c:1:1: auth\n3 matches in 2 files\n');
  assert.strictEqual((await answer('q=auth&glob=*.c&decorate=true')).split('\n')[0], 'grep /auth/ in /p');
  assert.strictEqual(
    await answer('q=auth&glob=*.c&maxMatches=1'),
    'a.c:2:5: int auth;\n1 match in 1 file (stopped at --max-matches 1; more lines match)\n',
  );
  // The cap counts across the shares, in path order, and a cap that is met exactly is no cut.
  const capped = await answer('q=cap&maxMatches=5');
  assert.strictEqual(capped.split('\n').slice(0, 5).join(','), 'many/f00.txt:1:1: cap,many/f00.txt:2:1: cap,many/f01.txt:1:1: cap,many/f01.txt:2:1: cap,many/f02.txt:1:1: cap');
  assert.match(capped, /\n5 matches in 3 files \(stopped at --max-matches 5; more lines match\)\n$/);
  assert.match(await answer('q=cap&maxMatches=40'), /\n40 matches in 20 files\n$/);
});

test('context lines, grep style, within and across files', async () => {
  assert.strictEqual(
    await answer('q=auth&glob=*.c&contextLines=1'),
    'a.c-1- int a;\na.c:2:5: int auth;\na.c-3- int b;\n--\na.c-5- int d;\na.c:6:5: int authz;\na.c-7- int e;\n' +
      '--\nsrc/b.c:1:1: auth\n3 matches in 2 files\n',
  );
  // Groups that touch are not parted.
  assert.ok(!(await answer('q=auth&glob=*.c&contextLines=2')).split('\n--\nsrc/b.c')[0].includes('--'));
});

test('colour only when asked, and not one escape byte without it', async () => {
  assert.ok((await answer('q=auth&glob=*.c&color=true')).includes('\x1b[1;38;5;220mauth\x1b[0m'));
  assert.ok(!(await answer('q=auth&glob=*.c&contextLines=1&decorate=true')).includes('\x1b'));
});

test('plain lines written from the bytes read as coloured ones do without their colour, whole and cut', async () => {
  const query = `q=${encodeURIComponent('[A-Z]{2,}_[0-9]+')}&glob=regs/*`;
  const plain = await answer(query);
  const lines = plain.split('\n');
  assert.strictEqual(lines.length, 51_433 + 2);
  assert.deepStrictEqual(lines.slice(0, 2), ['regs/a.h:1:12: #define MM_REGX_0 0x0', 'regs/a.h:2:12: #define MM_REG_1 0x1']);
  assert.deepStrictEqual(lines.slice(-6), ['regs/crlf.h:1:3: X MAX_1', 'regs/crlf.h:3:1: IRQ_2', `regs/long.h:2:300001: ${'x '.repeat(150_000)}AB_1 end`, 'regs/long.h:3:1: CD_2', '51433 matches in 3 files', '']);
  assert.strictEqual((await answer(`${query}&color=true`)).replace(/\x1b\[[0-9;]*m/g, ''), plain);
  // Cut by the cap and by the size limit at a whole line.
  assert.strictEqual((await answer(`${query}&maxMatches=7`)).split('\n').slice(0, 7).join('\n'), lines.slice(0, 7).join('\n'));
  const cut = (await answer(query, { maxAnswer: 100_000 })).split('\n');
  assert.ok(cut.length > 2000);
  assert.deepStrictEqual(cut.slice(0, -2), lines.slice(0, cut.length - 2));
});

test('JSON holds the query, the mode and every match with its context', async () => {
  const json = JSON.parse(await answer('q=auth&glob=*.c&format=json&contextLines=1'));
  assert.strictEqual(json.query, 'auth');
  assert.strictEqual(json.mode, 'grep');
  assert.strictEqual(json.total, 3);
  assert.strictEqual(json.files, 2);
  assert.deepStrictEqual(json.matches[0], {
    path: 'a.c',
    line: 2,
    column: 5,
    text: 'int auth;',
    before: [{ line: 1, text: 'int a;' }],
    after: [{ line: 3, text: 'int b;' }],
  });
  assert.deepStrictEqual(JSON.parse(await answer('q=nowhere-at-all&format=json')).matches, []);
});

test('a file whose lines fill several pages comes out whole and in order', async () => {
  const text = await answer('q=^(hit|line)&glob=big/long.txt');
  const lines = text.split('\n');
  assert.strictEqual(lines.length, 100_002);
  assert.strictEqual(lines[0], 'big/long.txt:1:1: hit 1');
  assert.strictEqual(lines[99_999], 'big/long.txt:100000:1: hit 100000');
  assert.ok(lines.every((line, i) => i >= 100_000 || line.startsWith(`big/long.txt:${i + 1}:`)));
  assert.strictEqual(lines[100_000], '100000 matches in 1 file');
});

test('context as wide as a file shows each line once', async () => {
  const text = await answer('q=hit&glob=big/context.txt&contextLines=1000000000');
  const lines = text.trimEnd().split('\n');
  assert.strictEqual(lines.length, 15_001);
  assert.strictEqual(lines[9], 'big/context.txt:10:1: hit 10');
  assert.strictEqual(lines[10], 'big/context.txt-11- line 11');
  assert.strictEqual(lines[15_000], '1500 matches in 1 file');
});

test('bytes that are not UTF-8 go out as they came, in names and lines; the rest as UTF-8', async () => {
  const searched = (format) => collectBytes(grepAnswer(files.pool, searchOf(`mode=grep&color=false&decorate=false&q=hit&glob=odd/*&format=${format}`), '/p'));
  assert.deepStrictEqual(
    await searched('text'),
    Buffer.concat([
      Buffer.from('odd/caf\xe9.txt:1:6: caf\xe9 hit\n', 'latin1'),
      Buffer.from('odd/na\u00efve.txt:1:1: hit\nodd/plain.txt:1:1: hit \u0141\u00f3d\u017a\n3 matches in 3 files\n'),
    ]),
  );
  // JSON cannot carry such a byte: it holds the character that stands for it, escaped.
  const json = JSON.parse((await searched('json')).toString('utf8'));
  assert.deepStrictEqual(json.matches.map(({ path, text }) => [path, text]), [
    ['odd/caf\udce9.txt', 'caf\udce9 hit'],
    ['odd/na\u00efve.txt', 'hit'],
    ['odd/plain.txt', 'hit \u0141\u00f3d\u017a'],
  ]);
});

test('an answer over its size limit stops at a whole match and says where', async () => {
  const text = await answer('q=hit&glob=big/context.txt', { maxAnswer: 1000 });
  const lines = text.trimEnd().split('\n');
  const last = lines.at(-2);
  assert.match(last, /^big\/context\.txt:(\d+):1: hit \d+$/);
  assert.ok(text.length < 1200);
  const where = last.split(':').slice(0, 2).join(':');
  assert.strictEqual(lines.at(-1), `${lines.length - 1} matches in 1 file (the answer stopped at its size limit (1000 bytes) after ${where}; narrow the search with --glob or --max-matches)`);
  // A JSON answer says it is cut in "truncated", as for the cap, and where in its note.
  const cut = JSON.parse(await answer('q=hit&glob=big/context.txt&format=json', { maxAnswer: 1000 }));
  assert.strictEqual(cut.truncated, true);
  assert.strictEqual(cut.total, cut.matches.length);
  assert.match(cut.note, /^the answer stopped at its size limit \(1000 bytes\) after big\/context\.txt:\d+;/);
  const whole = JSON.parse(await answer('q=hit&glob=big/context.txt&format=json'));
  assert.deepStrictEqual([whole.truncated, whole.total, whole.note], [false, 1500, undefined]);
});
