'use strict';
const assert = require('node:assert');
const { test } = require('node:test');

const { callsOf, neighboursOf } = require('../../rank/call-graph');
const { loadGrammarsFor } = require('../../rank/syntax-chunks');
const { RankIndex } = require('../../rank/rank-index');
const { contentWords } = require('../../rank/tokenize');

const FILES = {
  'http/cookie.go': [
    'package http',
    '',
    '// readCookies parses all "Cookie" values from the header h.',
    'func readCookies(h Header, filter string) []*Cookie {',
    '	lines := h["Cookie"]',
    '	if len(lines) == 0 {',
    '		return []*Cookie{}',
    '	}',
    '	for _, line := range lines {',
    '		val, ok := parseCookieValue(line, true)',
    '		if !ok { continue }',
    '		readCookies(nil, val) // a call of its own',
    '		sanitize (val)',
    '	}',
    '	return nil',
    '}',
    '',
    '// parseCookieValue parses a cookie value.',
    'func parseCookieValue(raw string, allowDoubleQuote bool) (string, bool) {',
    '	return raw, true',
    '}',
    '',
    '// sanitize cleans a cookie value.',
    'func sanitize(v string) string { return v }',
    '',
  ].join('\n'),
  'http/request.go': [
    'package http',
    '',
    '// Cookies parses and returns the HTTP cookies sent with the request.',
    'func (r *Request) Cookies() []*Cookie {',
    '	return readCookies(r.Header, "")',
    '}',
    '',
    '// cookieDocs: cookies are parsed by readCookies, which this does not call.',
    'func cookieDocs() string {',
    '	return "see readCookies"',
    '}',
    '',
  ].join('\n'),
  'jar/jar.py': ['class CookieJar:', '    """A jar of parsed cookies."""', '', '    def load(self, header):', '        return readCookies(header, "")', ''].join('\n'),
  'other/a.go': 'package a\n\n// sanitize cleans a cookie that was parsed.\nfunc sanitize(v string) string { return v }\n',
};

function indexOf(files) {
  const ix = new RankIndex();
  for (const [path, text] of Object.entries(files)) ix.addFile(path, text);
  ix.merge();
  return ix;
}

// The neighbours of the chunk of `path` at line `start` for `query`, over `files`.
function neighbours(files, path, start, query, filters = {}) {
  const ix = indexOf(files);
  const textOf = (rel) => files[rel];
  const source = ix.chunk(ix.idAt(path, start));
  const [found] = neighboursOf(ix, textOf, { sources: [{ ...source, calls: callsOf(textOf, source) }], words: contentWords(query), ...filters });
  return found;
}

const where = (chunk) => `${chunk.path}:${chunk.start} ${chunk.name}`;

test('the names a body calls: in order, once each, past its own signature, its own name, keywords, comments and strings left out', () => {
  const textOf = (rel) => FILES[rel];
  const names = (calls) => calls.map(({ name }) => name);
  assert.deepStrictEqual(names(callsOf(textOf, { path: 'http/cookie.go', start: 4, end: 16, name: 'readCookies' })), ['len', 'parseCookieValue', 'sanitize']);
  const c = 'static int probe(struct device *dev)\n{\n\tif (!dev) return -EINVAL;\n\twhile (x) x = next_dev(x);\n\treturn sizeof(*dev) + probe(dev) + do_probe (dev);\n}\n';
  assert.deepStrictEqual(names(callsOf(() => c, { path: 'p.c', start: 1, end: 6, name: 'probe' })), ['next_dev', 'do_probe']);
  // Without a parser, names in comments and strings are no calls either.
  const commented = 'int grow(void)\n{\n\t/* commit the grow (see mcentral_grow()) */\n\tlog("retry(%d)", n); // then alloc()\n\treturn hash_grow(h);\n}\n';
  assert.deepStrictEqual(names(callsOf(() => commented, { path: 'g.c', start: 1, end: 6, name: 'grow' })), ['log', 'hash_grow']);
});

test('neighbours: definitions of the called names, nearest first, and the definitions that call the source', () => {
  const found = neighbours(FILES, 'http/cookie.go', 4, 'how are cookies parsed');
  assert.deepStrictEqual(
    found.callees.map(({ name, count, found: defs }) => [name, count, defs.map((d) => [where(d), d.near])]),
    [
      ['parseCookieValue', 1, [['http/cookie.go:19 parseCookieValue', 2]]],
      // Defined twice here: the one in the caller's own file first.
      ['sanitize', 2, [['http/cookie.go:24 sanitize', 2], ['other/a.go:4 sanitize', 0]]],
    ],
  );
  // Callers are confirmed by a call in their text (cookieDocs only names it); of a class and
  // its method that both hold the call, the method.
  assert.deepStrictEqual(found.callers.map(where), ['http/request.go:4 Cookies', 'jar/jar.py:4 load']);
  assert.ok(found.callers.every((c) => c.relevance > 0 && c.relevance <= 1));
  assert.strictEqual(found.callees[0].found[0].relevance, 1, 'parseCookieValue holds every word of the query');
});

test('neighbours meet the search filters: kind and globs', () => {
  const methods = neighbours(FILES, 'http/cookie.go', 4, 'cookies parsed', { type: 'method' });
  assert.deepStrictEqual(methods.callees, []);
  assert.deepStrictEqual(methods.callers.map(where), ['http/request.go:4 Cookies', 'jar/jar.py:4 load']);
  const goOnly = neighbours(FILES, 'http/cookie.go', 4, 'cookies parsed', { globs: ['*.go'] });
  assert.deepStrictEqual(goOnly.callers.map(where), ['http/request.go:4 Cookies']);
});

test('a name called from everywhere is not followed: neither its definition nor its callers', () => {
  const files = { 'mm/free.c': 'void kfree(void *cookie)\n{\n\tparse_cookie(cookie);\n}\n', 'net/cookie.c': 'void read_cookie(void)\n{\n\tkfree(parsed_cookie);\n}\n' };
  for (let i = 0; i < 5000; i++) files[`drivers/d${i}.c`] = `void drop${i}(void)\n{\n\tkfree(p);\n}\n`;
  assert.deepStrictEqual(neighbours(files, 'net/cookie.c', 1, 'read parsed cookie'), { callees: [], callers: [] });
  assert.deepStrictEqual(neighbours(files, 'mm/free.c', 1, 'read parsed cookie').callers, []);
  delete files['drivers/d0.c'];
  delete files['drivers/d1.c'];
  assert.deepStrictEqual(neighbours(files, 'net/cookie.c', 1, 'read parsed cookie').callees.map((c) => c.name), ['kfree']);
});

test('with a parser, callees come from real calls, resolved to the right definition', async () => {
  await loadGrammarsFor(['a.go', 'a.py', 'a.js']);
  const files = {
    // A comment names grow; the body calls only evacuate.
    'runtime/map.go': 'package runtime\n\nfunc hashGrow(h *hmap) {\n\t// commit the grow (atomic wrt gc)\n\tevacuate(h)\n}\n\nfunc evacuate(h *hmap) {}\n',
    'runtime/mcentral.go': 'package runtime\n\n// grow allocates a new empty span.\nfunc (c *mcentral) grow() *mspan {\n\treturn nil\n}\n',
    // self.raw_decode is the decoder's own, not the scanner's of the same name.
    'json/decoder.py': 'class JSONDecoder:\n    def decode(self, s):\n        obj = self.raw_decode(s)\n        return obj\n\n    def raw_decode(self, s):\n        return s\n',
    'json/scanner.py': 'class Scanner:\n    def raw_decode(self, s):\n        return s\n',
    // A class's own constructor is none of its callees.
    'server.js': 'class SearchServer {\n  constructor(options) {\n    this.options = options;\n  }\n  start() {\n    listen(this.options);\n  }\n}\nfunction listen(options) {}\n',
  };
  const calleesOf = (path, start, query) => neighbours(files, path, start, query).callees.flatMap(({ found }) => found.map(where));
  assert.deepStrictEqual(calleesOf('runtime/map.go', 3, 'hash grow'), ['runtime/map.go:8 evacuate']);
  assert.deepStrictEqual(calleesOf('json/decoder.py', 2, 'json decode'), ['json/decoder.py:6 raw_decode']);
  assert.deepStrictEqual(calleesOf('server.js', 1, 'search server'), ['server.js:9 listen']);
});

test('with a parser, callers are the functions whose bodies call the source', async () => {
  await loadGrammarsFor(['a.cc']);
  const files = {
    'db/db.h': 'namespace db {\n// Opens the database; see open_db_impl().\nint open_db(const char *path);\n}\n',
    'db/db.cc': 'namespace db {\nint open_db(const char *path) {\n  return 0;\n}\n\n// Reopens the database after open_db() failed.\nint reopen_db(const char *path) {\n  return 1;\n}\n\nint repair_db(const char *path) {\n  return open_db(path);\n}\n}\n',
  };
  const callers = neighbours(files, 'db/db.cc', 2, 'open database').callers.map(where);
  assert.deepStrictEqual(callers, ['db/db.cc:11 repair_db']);
});
