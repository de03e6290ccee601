'use strict';
const assert = require('node:assert');
const path = require('node:path');
const { test } = require('node:test');

const { evidenceOf } = require('../../rank/evidence');
const { fuse, normalise, ranksOf } = require('../../rank/fusion');
const { loadWeights } = require('../../rank/features');
const { RankIndex } = require('../../rank/rank-index');
const { rerank, standingOf } = require('../../search/rerank');
const { rankShare } = require('../../rank/share-rank');
const { contentWords, queryTerms } = require('../../rank/tokenize');

// These cases check the reranking's evidence at work, weighed as the fit starts from, not as
// fitted, which a refit moves (the fitted ranking is checked by the relevance check).
const START_WEIGHTS = loadWeights(path.join(__dirname, '..', '..', '..', 'bench', 'fit', 'start-weights.json'));
const START = START_WEIGHTS.rerank;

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
  assert.deepStrictEqual(found, { name: 0.5, doc: 1, near: 0.5 });
  const py = lines('def copytree(src, dst):\n    """Copy a directory tree\n    recursively."""\n    pass\n');
  const copied = evidenceOf({ path: 'shutil.py', start: 1, end: 4, name: 'copytree' }, py, contentWords('recursively copy a tree'));
  assert.deepStrictEqual(copied, { name: 2 / 3, doc: 1, near: 1 });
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
  const search = { query, terms, global, k: 10, globs: [], resolution: 'summary', evidence, scoring: START_WEIGHTS.lexical };
  const { results } = rankShare(index, (path) => files[path], search);
  return (again ? rerank(results, query, fusion, START) : results).map((r) => r.name);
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

// The candidates of `results` that have the standing feature `feature` for `query`, as path:name.
const having = (results, query, feature) =>
  standingOf(results, query)
    .map((features, i) => (features.has(feature) ? `${results[i].path}:${results[i].name}` : null))
    .filter((named) => named !== null);

test('a type whose own method holds the rest of the query has type-with-method: ZipFile for "zip file write"', () => {
  const evidence = (owner) => ({ name: 0, doc: 0, near: 0, owner });
  const results = [
    { path: 'zipfile.py', kind: 'class', name: 'ZipFile', score: 3, evidence: evidence('') },
    { path: 'zipfile.py', kind: 'method', name: 'open', score: 2, evidence: evidence('zipfile') },
    { path: 'tarfile.py', kind: 'method', name: 'write', score: 1.5, evidence: evidence('tarfile') },
    { path: 'tarfile.py', kind: 'class', name: 'TarFile', score: 1.2, evidence: evidence('') },
    { path: 'zipfile.py', kind: 'method', name: 'write', score: 1, evidence: evidence('zipfile') },
    { path: 'zipfile.py', kind: 'method', name: 'close', score: 0.5, evidence: evidence('zipfile') },
  ];
  // TarFile.write holds "write" too, which TarFile does not.
  assert.deepStrictEqual(having(results, 'zip file write', 'type-with-method'), ['zipfile.py:ZipFile', 'tarfile.py:TarFile']);
  // A method that holds only the type's own words gives the type nothing; nor is an identifier read so.
  assert.deepStrictEqual(having(results, 'zip file', 'type-with-method'), []);
  assert.deepStrictEqual(having(results, 'ZipFile.write', 'type-with-method'), []);
  // Weighed as a cost, it puts the type below the method; the order stays sorted by score. (As
  // the fit starts from, not as fitted: the feature at work, whatever a refit makes of it.)
  const weights = (cost) => ({ ...START, keywords: { ...START.keywords, 'first-stage': 0.5, 'type-with-method': cost } });
  const order = (cost) => rerank(results, 'zip file write', 'cc', weights(cost));
  const place = (cost, path, name) => order(cost).findIndex((r) => r.path === path && r.name === name);
  assert.ok(place(0, 'zipfile.py', 'ZipFile') < place(0, 'zipfile.py', 'write'));
  assert.ok(place(-1, 'zipfile.py', 'ZipFile') > place(-1, 'zipfile.py', 'write'));
  const scores = order(-1).map((r) => r.score);
  assert.deepStrictEqual(scores, [...scores].sort((a, b) => b - a));
});

test('a method holds a query word as the code writes it, its type only as the word: datetime.now for "current date and time"', () => {
  const evidence = (owner) => ({ name: 0, doc: 0, near: 0, owner });
  const results = [
    { path: 'datetime.py', kind: 'class', name: 'datetime', score: 3, evidence: evidence('') },
    { path: 'datetime.py', kind: 'method', name: 'timestamp', score: 2.5, evidence: evidence('datetime') },
    { path: 'datetime.py', kind: 'method', name: 'now', score: 2, evidence: evidence('datetime') },
  ];
  // now is how code writes "current"; timestamp is written time, which datetime spells, and yet
  // the type does not hold "timestamp" itself.
  assert.deepStrictEqual(having(results, 'current date and time', 'type-with-method'), ['datetime.py:datetime']);
  assert.deepStrictEqual(having(results, 'timestamp to datetime', 'type-with-method'), ['datetime.py:datetime']);
  assert.deepStrictEqual(having(results.slice(0, 1).concat(results.slice(2)), 'date', 'type-with-method'), []);
});

// A candidate without evidence of its own: a function, or a method of `owner`.
const at = (path, name, score, owner = '') => ({ path, kind: owner ? 'method' : 'function', name, score, evidence: { name: 0, doc: 0, near: 0, owner } });

test('an internal variant of a public name among the candidates has internal-of-public: __tcp_close', () => {
  const results = [
    at('net/ipv4/tcp.c', '__tcp_close', 4),
    at('net/ipv4/tcp.c', 'tcp_set_state', 3),
    at('net/ipv4/tcp.c', 'tcp_close', 2),
    at('include/linux/list.h', '__list_add', 1.8),
    // Of another type, the public name is not the one the variant serves; a dunder is public.
    at('pickle.py', '_load', 1.6),
    at('pickle.py', 'load', 1.5, '_unpickler'),
    at('email/message.py', '__init__', 1.4),
    at('email/message.py', 'init', 1.3),
  ];
  assert.deepStrictEqual(having(results, 'tcp close socket', 'internal-of-public'), ['net/ipv4/tcp.c:__tcp_close']);
  // An identifier is read as written.
  assert.deepStrictEqual(having(results, '__tcp_close', 'internal-of-public'), []);
  assert.deepStrictEqual(having([...results, at('include/linux/list.h', 'list_add', 1)], 'list add', 'internal-of-public'), [
    'net/ipv4/tcp.c:__tcp_close',
    'include/linux/list.h:__list_add',
  ]);
});

test('a name that extends another candidate by parts the query does not ask for has variant-of-base', () => {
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
  assert.deepStrictEqual(having(results, 'sleep until condition', 'variant-of-base'), [
    'include/linux/wait.h:wait_event_timeout',
    'include/linux/wait.h:wait_event_idle',
    'include/linux/timer.h:del_timer_sync',
  ]);
  // Parts the query asks for, as spelled, written short or begun: not a variant it does not want.
  assert.ok(!having(results, 'sleep until condition timeout', 'variant-of-base').includes('include/linux/wait.h:wait_event_timeout'));
  assert.ok(!having(results, 'delete timer synchronously', 'variant-of-base').includes('include/linux/timer.h:del_timer_sync'));
});
