'use strict';
const assert = require('node:assert');
const { test } = require('node:test');

const { RankIndex } = require('../../rank/rank-index');
const { abbreviationTerms, contentWords, queryTerms } = require('../../rank/tokenize');

// Each case: files, a query, the candidate (path and name), and the features it must have with
// their values (a feature not listed may have any value; `absent` ones must not be there).
const CASES = [
  { query: 'readSetCookies', at: 'http/cookie.go readSetCookies', has: { 'whole-name': 1, 'exact-name': 1 }, absent: ['compound', 'window'] },
  { query: 'readsetcookies', at: 'http/cookie.go readSetCookies', has: { 'whole-name': 1 }, absent: ['exact-name'] },
  { query: 'read set cookies values', at: 'http/cookie.go readSetCookies', has: { compound: 1, 'three-words': 1 }, absent: ['whole-name'] },
  { query: 'readSetCook', at: 'http/cookie.go readSetCookies', has: { prefix: 1 } },
  { query: 'query parse', at: 'url/url.go ParseQuery', has: { 'covered-name': 1 } },
  { query: 'zip file write data', at: 'zipfile.py write', has: { 'file-name': 1, owner: 1, 'name-word': 1 } },
  { query: 'Server.Shutdown', at: 'http/server.go Shutdown', has: { 'whole-name': 1, 'qualifier-type': 1 } },
  { query: 'crypto fill bytes', at: 'crypto/rand.go Read', has: { path: 1, depth: 1 }, absent: ['file-name'] },
  { query: 'crypto random bytes', at: 'crypto/rand.go Read', has: { 'file-name': 1 }, absent: ['path'] },
  { query: 'helper thing', at: 'lib/util.py _helper', has: { internal: 1, 'name-word': 1, 'unplaced-name': 1 } },
  { query: '_helper', at: 'lib/util.py _helper', has: { 'whole-name': 1 }, absent: ['internal'] },
  { query: 'open file windows', at: 'os/file_windows.go openFile', absent: ['other-platform'] },
  { query: 'open file', at: 'os/file_windows.go openFile', has: { 'other-platform': 1, 'whole-name': 1 } },
  { query: 'open file', at: 'tests/test_open.py test_open_file', has: { test: 1 } },
  { query: 'open file', at: 'vendor/x/open.go OpenFile', has: { vendored: 1 } },
  { query: 'open file', at: 'api/open.pb.go OpenFile', has: { generated: 1 } },
  { query: 'Iterator', at: 'iter.rs Iterator', has: { 'whole-name': 1, declaration: 1 } },
  { query: 'release notes', at: 'NOTES.txt ', has: { window: 'bm25' } },
];

const FILES = {
  'http/cookie.go': 'package http\n\n// readSetCookies parses all Set-Cookie values.\nfunc readSetCookies(h Header) []*Cookie {\n\treturn nil\n}\n',
  'url/url.go': 'package url\n\nfunc ParseQuery(query string) (Values, error) {\n\treturn nil, nil\n}\n',
  'zipfile.py': 'class ZipFile:\n    def write(self, filename):\n        pass\n\n    def close(self):\n        pass\n',
  'http/server.go': 'package http\n\ntype Server struct{}\n\nfunc (srv *Server) Shutdown(ctx Context) error {\n\treturn nil\n}\n',
  'crypto/rand.go': 'package rand\n\n// Read fills b with random bytes.\nfunc Read(b []byte) (n int, err error) {\n\treturn 0, nil\n}\n',
  'lib/util.py': 'def _helper(thing):\n    return thing\n',
  'os/file_windows.go': 'package os\n\nfunc openFile(name string) (*File, error) {\n\treturn nil, nil\n}\n',
  'tests/test_open.py': 'def test_open_file():\n    assert open_file("x")\n',
  'vendor/x/open.go': 'package x\n\nfunc OpenFile(name string) error {\n\treturn nil\n}\n',
  'api/open.pb.go': 'package api\n\nfunc OpenFile(name string) error {\n\treturn nil\n}\n',
  'iter.rs': 'pub trait Iterator {\n    type Item;\n    fn next(&mut self) -> Option<Self::Item>;\n}\n\nimpl Iterator for Counter {\n    type Item = u32;\n    fn next(&mut self) -> Option<u32> { None }\n}\n',
  'NOTES.txt': 'These are the release notes.\nEach release adds notes.\n',
};

function explained(ix, query) {
  const own = queryTerms(query);
  const added = abbreviationTerms(contentWords(query), own);
  const terms = [...own, ...added.map((a) => a.term)];
  const weights = [...own.map(() => 1), ...added.map((a) => a.weight)];
  const s = ix.stats(terms);
  const global = { count: s.count, avgLength: s.totalLength / s.count, df: s.df };
  return ix.rank({ query, terms, global, k: 100, accept: () => true, weights, explain: true }).map(({ id, score, signals }) => ({ ...ix.chunk(id), score, signals }));
}

test("each feature's value for a chosen candidate", () => {
  const ix = new RankIndex();
  for (const [path, text] of Object.entries(FILES)) ix.addFile(path, text);
  for (const { query, at, has = {}, absent = [] } of CASES) {
    const [path, name] = at.split(' ');
    const found = explained(ix, query).filter((r) => r.path === path && r.name === name);
    assert.ok(found.length > 0, `${query}: ${at} is not a candidate`);
    // Of several chunks of one name (a trait and its impl), the one that has the features.
    const values = (r) => Object.fromEntries(r.signals.map((s) => [s.signal, s.value]));
    const fits = (r) => {
      const v = values(r);
      return Object.entries(has).every(([f, value]) => (value === 'bm25' ? v[f] === v.bm25 && v.bm25 > 0 : v[f] === value)) && absent.every((f) => !(f in v));
    };
    assert.ok(found.some(fits), `${query}: ${at} has ${JSON.stringify(found.map(values))}`);
    for (const r of found) {
      const v = values(r);
      assert.ok(v.bm25 > 0 && v.bm25 <= 1, `${query}: bm25 ${v.bm25} is a share`);
      assert.ok(Math.abs(v.length - Math.log1p(r.end - r.start)) < 1e-12, `${query}: length`);
    }
  }
});

test('BM25 is a share of what the query can weigh: the same in a small corpus and a large one', () => {
  // The same chunk, among 10 or 1,000 others: BM25's sum doubles with the corpus, its share
  // moves only with the corpus's mean length.
  const shareIn = (others) => {
    const ix = new RankIndex();
    ix.addFile('a.py', 'def parse_config(text):\n    return text\n');
    for (let i = 0; i < others; i++) ix.addFile(`o${i}.py`, `def other${i}():\n    return ${i}\n`);
    return explained(ix, 'parse config').find((r) => r.path === 'a.py').signals.find((s) => s.signal === 'bm25').value;
  };
  const small = shareIn(10);
  const large = shareIn(1000);
  assert.ok(Math.abs(small - large) / large < 0.2, `${small} against ${large}`);
});
