'use strict';
const assert = require('node:assert');
const { test } = require('node:test');

const { evidenceOf } = require('../../rank/evidence');
const { fuse, normalise, ranksOf } = require('../../rank/fusion');
const { RankIndex } = require('../../rank/rank-index');
const { rerank } = require('../../search/rerank');
const { rankShare } = require('../../rank/share-rank');
const { contentWords, queryTerms } = require('../../rank/tokenize');

const close = (actual, expected) => actual.forEach((value, i) => assert.ok(Math.abs(value - expected[i]) < 1e-9, `${actual} against ${expected}`));

test('fusion: a convex combination of normalised scores, or reciprocal ranks', () => {
  // Min-max over enough candidates; a few are scaled by the best, so as not to stretch them.
  const many = [2, 4, 3, 2, 2, 2, 2, 2, 2, 2];
  close(normalise(many), [0, 1, 0.5, 0, 0, 0, 0, 0, 0, 0]);
  close(normalise([2, 4, 3]), [0.5, 1, 0.75]);
  close(normalise([5, 5]), [1, 1]);
  close(normalise([0, 0]), [1, 1]);
  close(normalise([-1, 1, 0]), [0, 1, 0.5]);
  assert.deepStrictEqual(ranksOf([0.2, 0.9, 0.2, 0.5]), [3, 1, 3, 2]);
  const rankings = [
    { scores: [10, 0, 5], weight: 0.75 },
    { scores: [0, 1, 1], weight: 0.25 },
  ];
  close(fuse('cc', rankings), [0.75, 0.25, 0.625]);
  // Weights need not sum to one: cc scales them so that they do.
  close(fuse('cc', [{ scores: [10, 0, 5], weight: 3 }, { scores: [0, 1, 1], weight: 1 }]), [0.75, 0.25, 0.625]);
  // Equal scores share the better rank: the second list ranks its candidates 3, 1, 1.
  close(fuse('rrf', rankings), [0.75 / 61 + 0.25 / 63, 0.75 / 63 + 0.25 / 61, 0.75 / 62 + 0.25 / 61]);
});


test('evidence: the name, the comment above, a Python docstring, words near each other', () => {
  const lines = (text) => {
    const all = text.split('\n');
    return (n) => all[n - 1];
  };
  const go = lines('// readCookies parses all the cookies of a header.\nfunc readCookies(h Header) []*Cookie {\n\treturn nil\n}\n');
  const words = contentWords('how are cookies parsed');
  assert.deepStrictEqual(words, [{ word: 'cookies', terms: ['cooki'] }, { word: 'parsed', terms: ['pars'] }]);
  const found = evidenceOf({ path: 'a.go', start: 2, end: 4, name: 'readCookies' }, go, words);
  // The body says cookie but not parse: near reads the body only. Late interaction reads 0.
  assert.deepStrictEqual(found, { name: 0.5, doc: 1, near: 0.5, late: 0 });
  const py = lines('def copytree(src, dst):\n    """Copy a directory tree\n    recursively."""\n    pass\n');
  const copied = evidenceOf({ path: 'shutil.py', start: 1, end: 4, name: 'copytree' }, py, contentWords('recursively copy a tree'));
  assert.deepStrictEqual(copied, { name: 2 / 3, doc: 1, near: 1, late: 0 });
  // A name that runs the words together holds them: copy and tree in copytree.
  // Words far apart in a body are not near each other.
  const far = lines(['def f():', '    parse()', '    a()', '    b()', '    c()', '    cookie()', ''].join('\n'));
  assert.strictEqual(evidenceOf({ path: 'f.py', start: 1, end: 6, name: 'f' }, far, words).near, 0.5);
});

// A share's candidates for `query`, with their evidence, and their order after a reranking.
function ranked(files, query, { rerank: again = true, fusion = 'cc' } = {}) {
  const index = new RankIndex();
  for (const [path, text] of Object.entries(files)) index.addFile(path, text);
  const terms = queryTerms(query);
  const stats = index.stats(terms);
  const global = { count: stats.count, avgLength: stats.totalLength / stats.count, df: stats.df };
  const evidence = { words: contentWords(query) };
  const search = { query, terms, global, k: 10, globs: [], resolution: 'summary', evidence };
  const { results } = rankShare(index, (path) => files[path], search);
  return (again ? rerank(results, query, fusion) : results).map((r) => r.name);
}

test('a question finds the definition whose comment spells it, over a shorter one that BM25 prefers', () => {
  const files = {
    'time/format.go': [
      '// Parse parses a formatted string and returns the time value it represents.',
      'func Parse(layout, value string) (Time, error) {',
      '\treturn parse(layout, value, UTC, Local)',
      '}',
      '',
      '// ParseInterval parses a duration string.',
      'func ParseInterval(s string) (Duration, error) {',
      ...Array.from({ length: 10 }, (_, i) => `\tstep${i} := next(s, ${i})`),
      '\treturn 0, nil',
      '}',
      '',
    ].join('\n'),
    'time/sleep.go': 'func Sleep(d Duration) {\n\twait(d)\n}\n',
  };
  // Other code, so that the query's words are rare as in a real project.
  for (let i = 0; i < 100; i++) files[`other/f${i}.go`] = `func helper${i}(x int) int {\n\treturn x + ${i}\n}\n`;
  const question = 'parse a duration string such as 1h30m';
  assert.deepStrictEqual(ranked(files, question, { rerank: false }).slice(0, 2), ['Parse', 'ParseInterval']);
  assert.deepStrictEqual(ranked(files, question).slice(0, 2), ['ParseInterval', 'Parse']);
  // An identifier stays where BM25 put it.
  assert.strictEqual(ranked(files, 'Parse')[0], 'Parse');
});

test('a question prefers the function that does what it asks to the type whose comment tells of it', () => {
  const files = {
    'bufio/scan.go': [
      '// Scanner reads input and splits it into lines, words or runes: a scanner',
      '// reads the input token by token, and each token is the next line of the input.',
      'type Scanner struct {',
      '	r     io.Reader',
      '	split SplitFunc',
      '	token []byte',
      '}',
      '',
      '// ScanLines splits input into lines.',
      'func ScanLines(data []byte, atEOF bool) (int, []byte, error) {',
      '	i := indexByte(data)',
      '	return i + 1, data[0:i], nil',
      '}',
      '',
    ].join('\n'),
  };
  for (let i = 0; i < 100; i++) files[`other/f${i}.go`] = `func helper${i}(x int) int {\n\treturn x + ${i}\n}\n`;
  assert.deepStrictEqual(ranked(files, 'split input into lines with a scanner').slice(0, 2), ['ScanLines', 'Scanner']);
  // Keywords that name the type find it first.
  assert.strictEqual(ranked(files, 'scanner')[0], 'Scanner');
});

test('a type comes below its own method that holds the rest of the query: ZipFile.write for "zip file write"', () => {
  const evidence = (owner) => ({ name: 0, doc: 0, near: 0, late: 0, owner });
  const results = [
    { path: 'zipfile.py', kind: 'class', name: 'ZipFile', score: 3, evidence: evidence('') },
    { path: 'zipfile.py', kind: 'method', name: 'open', score: 2, evidence: evidence('zipfile') },
    { path: 'tarfile.py', kind: 'method', name: 'write', score: 1.5, evidence: evidence('tarfile') },
    { path: 'zipfile.py', kind: 'method', name: 'write', score: 1, evidence: evidence('zipfile') },
    { path: 'zipfile.py', kind: 'method', name: 'close', score: 0.5, evidence: evidence('zipfile') },
  ];
  const order = (query) => rerank(results, query, 'cc').map((r) => `${r.path}:${r.name}`);
  // The best of its own methods that holds a word besides the type's; the others keep their order.
  assert.deepStrictEqual(order('zip file write'), ['zipfile.py:write', 'zipfile.py:ZipFile', 'zipfile.py:open', 'tarfile.py:write', 'zipfile.py:close']);
  // A method that holds only the type's own words leaves the type first; an identifier is left as ranked.
  assert.strictEqual(order('zip file')[0], 'zipfile.py:ZipFile');
  assert.strictEqual(order('ZipFile.write')[0], 'zipfile.py:ZipFile');
  // The order stays sorted by score.
  const scores = rerank(results, 'zip file write', 'cc').map((r) => r.score);
  assert.deepStrictEqual(scores, [...scores].sort((a, b) => b - a));
});

test('a method holds a query word as the code writes it, its type only as the word: datetime.now for "current date and time"', () => {
  const evidence = (owner) => ({ name: 0, doc: 0, near: 0, late: 0, owner });
  const results = [
    { path: 'datetime.py', kind: 'class', name: 'datetime', score: 3, evidence: evidence('') },
    { path: 'datetime.py', kind: 'method', name: 'timestamp', score: 2.5, evidence: evidence('datetime') },
    { path: 'datetime.py', kind: 'method', name: 'now', score: 2, evidence: evidence('datetime') },
    { path: 'datetime.py', kind: 'method', name: 'fromtimestamp', score: 1, evidence: evidence('datetime') },
  ];
  const first = (query) => rerank(results, query, 'cc')[0].name;
  // now is how code writes "current"; timestamp is written time, which datetime spells, and yet
  // the type does not hold "timestamp" itself.
  assert.strictEqual(first('current date and time'), 'now');
  assert.strictEqual(first('timestamp to datetime'), 'timestamp');
});

// A candidate without evidence of its own: a function, or a method of `owner`.
const at = (path, name, score, owner = '') => ({ path, kind: owner ? 'method' : 'function', name, score, evidence: { name: 0, doc: 0, near: 0, late: 0, owner } });

test('for a few keywords a public name comes just above its internal variant: tcp_close above __tcp_close', () => {
  const results = [
    at('net/ipv4/tcp.c', '__tcp_close', 4),
    at('net/ipv4/tcp.c', 'tcp_set_state', 3),
    at('net/ipv4/tcp.c', 'tcp_close', 2),
    // A variant whose public name is above it already is left alone, and so is one of another type.
    at('include/linux/list.h', 'list_add', 1.9),
    at('include/linux/list.h', '__list_add', 1.8),
    at('samples/lru.c', 'list_add', 1.7),
    at('pickle.py', '_load', 1.6),
    at('pickle.py', 'load', 1.5, '_unpickler'),
    at('email/message.py', '__init__', 1.4),
    at('email/message.py', 'init', 1.3),
  ];
  const order = (query) => rerank(results, query, 'cc').map((r) => r.name);
  assert.deepStrictEqual(order('tcp close socket'), ['tcp_close', '__tcp_close', 'tcp_set_state', 'list_add', '__list_add', 'list_add', '_load', 'load', '__init__', 'init']);
  // A question and an identifier keep the ranking's order.
  assert.strictEqual(order('how does tcp close a socket')[0], '__tcp_close');
  assert.strictEqual(order('__tcp_close')[0], '__tcp_close');
  const scores = rerank(results, 'tcp close socket', 'cc').map((r) => r.score);
  assert.deepStrictEqual(scores, [...scores].sort((a, b) => b - a));
});

test('for a few keywords a name comes above the variants that extend it by parts the query does not ask for', () => {
  const results = [
    at('include/linux/wait.h', 'wait_event_timeout', 4),
    at('include/linux/wait.h', 'wait_event_idle', 3),
    at('include/linux/wait.h', 'wait_event', 2),
    at('include/linux/timer.h', 'del_timer_sync', 1.5),
    at('include/linux/timer.h', 'del_timer', 1.4),
    // A name of the same spelling in another file, or of another kind, is not the base.
    at('net/ipv4/udp.c', 'udp_sendmsg', 1.3),
    { ...at('net/ipv4/udp.c', 'udp', 1.25), kind: 'struct' },
    at('net/ipv6/udp.c', 'udp', 1.2),
  ];
  const order = (query) => rerank(results, query, 'cc').map((r) => r.name);
  assert.deepStrictEqual(order('sleep until condition'), ['wait_event', 'wait_event_timeout', 'wait_event_idle', 'del_timer', 'del_timer_sync', 'udp_sendmsg', 'udp', 'udp']);
  // Parts the query asks for, as spelled, written short or begun: the variant stays.
  assert.strictEqual(order('sleep until condition timeout')[0], 'wait_event_timeout');
  assert.deepStrictEqual(order('delete timer synchronously').slice(3, 5), ['del_timer_sync', 'del_timer']);
  const scores = rerank(results, 'sleep until condition', 'cc').map((r) => r.score);
  assert.deepStrictEqual(scores, [...scores].sort((a, b) => b - a));
});
