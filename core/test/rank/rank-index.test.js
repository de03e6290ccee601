'use strict';
const assert = require('node:assert');
const { test } = require('node:test');

const path = require('node:path');

const { loadWeights } = require('../../rank/features');
const { RankIndex } = require('../../rank/rank-index');
const { ShareIndex } = require('../../rank/share-index');
const { abbreviationTerms, contentWords, isSynonymOf, queryTerms, tokenize } = require('../../rank/tokenize');

// The statistics of `terms` over the whole of `ix`, as a search across one share sees them.
function globalOf(ix, terms) {
  const s = ix.stats(terms);
  return { count: s.count, avgLength: s.totalLength / s.count, df: s.df };
}

// These cases check how the first stage finds and names candidates, each feature at work: they
// weigh the features as the fit starts from, not as fitted, which a refit moves (the fitted
// ranking is checked by the relevance check); and BM25 at a third of that, as in a small
// project the hand-set weights that the fit starts from had it, so that in these small
// fixtures each feature has its say.
const START = loadWeights(path.join(__dirname, '..', '..', '..', 'bench', 'fit', 'start-weights.json')).lexical;
const REFERENCE = { ...START, bm25: START.bm25 / 3, window: START.window / 3 };

// The query's terms as a lexical search weighs them: its own, and its shortenings and words run
// together at less weight.
function search(ix, query, k = 10, accept = () => true) {
  const own = queryTerms(query);
  const added = abbreviationTerms(contentWords(query), own);
  const terms = [...own, ...added.map((a) => a.term)];
  const weights = [...own.map(() => 1), ...added.map((a) => a.weight)];
  return ix.rank({ query, terms, global: globalOf(ix, terms), k, accept, weights, scoring: REFERENCE }).map(({ id, score }) => ({ ...ix.chunk(id), score }));
}

test('BM25: more occurrences in a shorter chunk rank higher; rare terms weigh more', () => {
  const ix = new RankIndex();
  ix.addFile('a.txt', 'token token token\n');
  ix.addFile('b.txt', 'token other words that make this chunk much longer than the first one\n');
  ix.addFile('c.txt', 'nothing relevant\n');
  assert.deepStrictEqual(search(ix, 'token').map((r) => r.path), ['a.txt', 'b.txt']);
  assert.deepStrictEqual(search(ix, 'token longer').map((r) => r.path)[0], 'b.txt');
});

test('in a small project every word of the query finds chunks, not only the rarest', () => {
  const ix = new RankIndex();
  ix.addFile('a.txt', 'parse config\n');
  ix.addFile('b.txt', 'parse file\n');
  ix.addFile('c.txt', 'parse json\n');
  assert.deepStrictEqual(search(ix, 'parse config').map((r) => r.path), ['a.txt', 'b.txt', 'c.txt']);
});

test('a class does not compete with its own methods for their words, and leaves as it came', () => {
  const ix = new RankIndex();
  const text = [
    'class Codec:',
    '    """Turns values into text."""',
    '',
    '    def encode(self, value):',
    '        return self.pack(value)',
    '',
    '    # Reads a float.',
    '    def parse_float(self, text):',
    '        return float(text)',
    '',
  ].join('\n');
  ix.addFile('codec.py', text);
  const found = search(ix, 'encode float');
  assert.deepStrictEqual(found.map((r) => r.name).sort(), ['encode', 'parse_float']);
  // The class keeps its own lines: its name and docstring.
  assert.strictEqual(search(ix, 'turns values')[0].name, 'Codec');
  ix.removeFile('codec.py', text);
  const terms = queryTerms('codec encode float reads turns values pack');
  assert.deepStrictEqual(ix.stats(terms), { count: 0, totalLength: 0, df: terms.map(() => 0) });
});

test('a symbol named by the query comes first, ties go by path and line', () => {
  const ix = new RankIndex();
  ix.addFile('z.js', 'function fetchUser() {\n  return loadUser();\n}\n');
  ix.addFile('y.js', 'function loadUser() {\n  return 1;\n}\n');
  assert.strictEqual(search(ix, 'loadUser')[0].name, 'loadUser');
  assert.strictEqual(search(ix, 'load user')[0].name, 'loadUser');
  const tie = new RankIndex();
  tie.addFile('b.txt', 'same\n');
  tie.addFile('a.txt', 'same\n');
  assert.deepStrictEqual(search(tie, 'same').map((r) => r.path), ['a.txt', 'b.txt']);
});

test('a changed or dropped file no longer counts with its old text', async () => {
  const files = new Map([['a.txt', 'alpha\n'], ['b.txt', 'alpha beta\n']]);
  const share = new ShareIndex(files);
  assert.deepStrictEqual(search(await share.current(), 'alpha').map((r) => r.path), ['a.txt', 'b.txt']);
  files.set('a.txt', 'gamma\n');
  share.changed('a.txt');
  const ix = await share.current();
  assert.deepStrictEqual(search(ix, 'alpha').map((r) => r.path), ['b.txt']);
  assert.deepStrictEqual(ix.stats(['alpha', 'gamma']), { count: 2, totalLength: 3, df: [1, 1] });
  files.delete('b.txt');
  share.changed('b.txt');
  assert.deepStrictEqual(search(await share.current(), 'alpha'), []);
});

test('the filter and k', () => {
  const ix = new RankIndex();
  ix.addFile('s.py', 'class Auth:\n    def auth(self):\n        pass\n');
  assert.deepStrictEqual(search(ix, 'auth', 10, (c) => c.kind === 'method').map((r) => r.kind), ['method']);
  assert.strictEqual(search(ix, 'auth', 1).length, 1);
});

test('tests and examples rank below the code they exercise, by their paths', () => {
  const ix = new RankIndex();
  const code = 'func ParseConfig(text string) Config {\n\treturn decode(text)\n}\n';
  const test = 'func TestParseConfig(t *testing.T) {\n\tParseConfig("a")\n\tParseConfig("b")\n\tParseConfig("parse config")\n}\n';
  ix.addFile('src/config/parse.go', code);
  for (const path of ['src/config/parse_test.go', 'src/config/testdata/parse.go', 'tests/test_parse.py', 'web/parse.spec.ts', 'examples/parse.go', 'tools/testing/selftests/parse.c']) {
    ix.addFile(path, test);
  }
  for (const query of ['parse config', 'ParseConfig', 'parsing configs']) {
    assert.strictEqual(search(ix, query)[0].path, 'src/config/parse.go', query);
  }
});

test('documents under hidden folders rank below the code they speak of', () => {
  const ix = new RankIndex();
  ix.addFile('src/config/parse.go', 'func ParseConfig(text string) Config {\n\treturn decode(text)\n}\n');
  const note = '# Parse config\n\nParseConfig now parses the config: parse config, parse config.\n';
  for (const path of ['.github/docs/parse.md', '.changeset/parse-config.md']) ix.addFile(path, note);
  // A document elsewhere competes as it did.
  ix.addFile('docs/parse-config.md', note);
  for (const query of ['parse config', 'parsing configs']) {
    const paths = search(ix, query).map((r) => r.path);
    assert.deepStrictEqual(paths.slice(-2).sort(), ['.changeset/parse-config.md', '.github/docs/parse.md'], query);
  }
});

test('a qualified name finds the name, in the file its owner names', () => {
  const ix = new RankIndex();
  ix.addFile('src/encoding/json/decode.go', 'func Unmarshal(data []byte, v any) error {\n\treturn nil\n}\n');
  ix.addFile('src/encoding/xml/read.go', 'func Unmarshal(data []byte, v any) error {\n\treturn nil\n}\n');
  ix.addFile('src/sync/mutex.go', 'func (m *Mutex) Lock() {\n}\n');
  ix.addFile('src/sync/rwmutex.go', 'func (rw *RWMutex) Lock() {\n}\n');
  // Calls of the name weigh on their words, not on what the query asks for.
  ix.addFile('src/encoding/json/stream.go', 'func decodeAll() {\n\tjson.Unmarshal(a)\n\tjson.Unmarshal(b)\n\tjson.Unmarshal(c)\n}\n');
  ix.addFile('src/sync/cond.go', 'func wait(m Mutex) {\n\tm.Lock()\n\tmutex.Lock()\n}\n');
  assert.strictEqual(search(ix, 'json.Unmarshal')[0].path, 'src/encoding/json/decode.go');
  assert.strictEqual(search(ix, 'xml.Unmarshal')[0].path, 'src/encoding/xml/read.go');
  assert.strictEqual(search(ix, 'Mutex.Lock')[0].path, 'src/sync/mutex.go');
  assert.strictEqual(search(ix, 'Mutex.Lock')[0].name, 'Lock');
});

test('the comment above a definition is part of it, and leaves with it', () => {
  const ix = new RankIndex();
  const text = [
    'package http',
    '',
    '// readSetCookies parses all "Set-Cookie" values from',
    '// the header h and returns the successfully parsed Cookies.',
    'func readSetCookies(h Header) []*Cookie {',
    '\treturn nil',
    '}',
    '',
  ].join('\n');
  ix.addFile('net/http/cookie.go', text);
  ix.addFile('net/http/jar.go', 'func Cookies(u *URL) []*Cookie {\n\treturn jar.cookies(u)\n}\n');
  const [first] = search(ix, 'how are set cookie values parsed');
  assert.strictEqual(first.name, 'readSetCookies');
  assert.strictEqual(first.start, 5); // shown from the definition's line
  // No window is left holding the comment alone.
  assert.deepStrictEqual(search(ix, 'successfully').map((r) => r.name), ['readSetCookies']);
  ix.removeFile('net/http/cookie.go', text);
  assert.deepStrictEqual(ix.stats(tokenize('successfully')).df, [0]);
});

test('of two names that differ only in case or underscores, the one the query spells comes first', () => {
  const ix = new RankIndex();
  ix.addFile('path/walk.go', '// walk recursively descends path, calling walkFn.\n// It is the walker of Walk and of every walk below it.\nfunc walk(path string, info fs.FileInfo, walkFn WalkFunc) error {\n\treturn walk(path, info, walkFn)\n}\n');
  ix.addFile('path/path.go', 'func Walk(root string, fn WalkFunc) error {\n\treturn walk(root, nil, fn)\n}\n');
  ix.addFile('rcu/tree.c', '/* __rcu_read_lock: the rcu_read_lock of preemptible RCU */\nvoid __rcu_read_lock(void)\n{\n\trcu_read_lock_nesting++;\n}\n');
  ix.addFile('rcu/rcupdate.h', 'static inline void rcu_read_lock(void)\n{\n}\n');
  assert.strictEqual(search(ix, 'Walk')[0].name, 'Walk');
  assert.strictEqual(search(ix, 'walk')[0].name, 'walk');
  assert.strictEqual(search(ix, 'rcu_read_lock')[0].name, 'rcu_read_lock');
  assert.strictEqual(search(ix, '__rcu_read_lock')[0].name, '__rcu_read_lock');
});

test('words of the query run together name a definition: client handshake, extract all', () => {
  const ix = new RankIndex();
  ix.addFile('tls/handshake_client.go', 'func (c *Conn) clientHandshake(ctx context.Context) error {\n\treturn nil\n}\n');
  ix.addFile('tls/tls.go', '// Client returns a new TLS client side connection.\nfunc Client(conn net.Conn) *Conn {\n\treturn &Conn{isClient: true}\n}\n');
  ix.addFile('tls/handshake_server.go', '// handshake runs the server side of the handshake.\nfunc (hs *serverHandshakeState) handshake() error {\n\treturn nil\n}\n');
  ix.addFile('tarfile.py', 'def extract(self, member):\n    """Extract a member from the archive."""\n\ndef extractall(self, path):\n    """Extract all members from the archive."""\n');
  // A project of some size: a term in one chunk of a hundred is rare enough to find it alone.
  for (let i = 0; i < 100; i++) ix.addFile(`other/f${i}.go`, `func helper${i}() {\n\treturn\n}\n`);
  assert.strictEqual(search(ix, 'tls client handshake')[0].name, 'clientHandshake');
  assert.strictEqual(search(ix, 'tar extract all members')[0].name, 'extractall');
  // Of two, the one in the file whose name the query begins (tar: tarfile.py).
  ix.addFile('zipfile.py', 'def extractall(self, path):\n    self._extract(path)\n');
  assert.strictEqual(search(ix, 'tar extract all members')[0].path, 'tarfile.py');
});

test('a name may hold the small words that a few keywords leave out: hex encode string', () => {
  const ix = new RankIndex();
  const add = (path, lines) => ix.addFile(path, `${lines.join('\n')}\n`);
  add('encoding/hex/hex.go', ['// EncodeToString returns the hexadecimal encoding of src.', 'func EncodeToString(src []byte) string {', '\treturn string(dst)', '}']);
  add('profile/proto.go', ['// encodeStrings encodes each string.', 'func encodeStrings(b *buffer, tag int, x []string) {', '\tfor _, s := range x {', '\t\tencodeString(b, tag, s)', '\t}', '}']);
  add('profile/encode.go', ['func encodeString(b *buffer, tag int, s string) {', '\tencodeLength(b, tag, len(s))', '\tb.data = append(b.data, s...)', '}']);
  for (let i = 0; i < 100; i++) add(`other/f${i}.go`, [`func helper${i}() {`, '\treturn', '}']);
  assert.strictEqual(search(ix, 'hex encode string')[0].name, 'EncodeToString');
  // In any order, too: every part of the name but its small word is a word of the query.
  assert.strictEqual(search(ix, 'string encode hex')[0].name, 'EncodeToString');
});

test('the words code writes for a query word find what the query does not spell: hash as digest, remove directory as rmdir', () => {
  const ix = new RankIndex();
  const add = (path, lines) => ix.addFile(path, `${lines.join('\n')}\n`);
  add('hashlib.py', ['def file_digest(fileobj, digest):', '    """Compute the digest of a file object."""', '    return digest(fileobj.read())']);
  add('importlib/metadata/__init__.py', ['class FileHash:', '    def __init__(self, spec):', "        self.mode, _, self.value = spec.partition('=')"]);
  add('pathlib.py', ['def rmdir(self):', '    """Delete this one, which must be empty."""', '    os.rmdir(self)']);
  add('tempfile.py', ['def remove_file(path):', '    """Remove a file in the temporary directory."""', '    _os.unlink(path)']);
  for (let i = 0; i < 100; i++) add(`other/f${i}.py`, [`def helper${i}():`, `    return ${i}`]);
  assert.strictEqual(search(ix, 'hash file contents')[0].name, 'file_digest');
  assert.strictEqual(search(ix, 'remove directory')[0].name, 'rmdir');
});

test('a name begun by the query comes before names that merely share its words', () => {
  const ix = new RankIndex();
  ix.addFile('net/http/cookie.go', 'func readSetCookies(h Header) []*Cookie {\n\treturn nil\n}\n');
  ix.addFile('net/http/header.go', '// read the header, then set it\nfunc readHeader(r *Reader) Header {\n\tset(r, read(r))\n\treturn read(r)\n}\n');
  for (let i = 0; i < 60; i++) ix.addFile(`other/f${i}.go`, `func helper${i}() {\n\treturn\n}\n`);
  assert.strictEqual(search(ix, 'readSetCook')[0].name, 'readSetCookies');
  assert.strictEqual(search(ix, 'readSet')[0].name, 'readSetCookies');
});

test('a term added with a weight below one counts for that much less', () => {
  const ix = new RankIndex();
  ix.addFile('a.txt', 'alpha\n');
  ix.addFile('b.txt', 'beta\n');
  for (let i = 0; i < 100; i++) ix.addFile(`other${i}.txt`, `filler ${i}\n`);
  const terms = ['alpha', 'beta'];
  const global = globalOf(ix, terms);
  const rank = (weights) => ix.rank({ query: 'alpha beta', terms, global, k: 2, accept: () => true, weights, scoring: REFERENCE }).map(({ id, score }) => [ix.chunk(id).path, score]);
  const even = rank(null);
  const weighed = rank([1, 0.25]);
  assert.strictEqual(even[0][1], even[1][1]);
  assert.deepStrictEqual(weighed.map(([path]) => path), ['a.txt', 'b.txt']);
  // Against the term the query spells, in the same search (BM25 is a share of what the query's
  // terms weigh together, so the whole moves with the added term's weight).
  assert.ok(Math.abs(weighed[1][1] / weighed[0][1] - 0.25) < 1e-9, `${weighed}`);
});

test('a query word that is a name by itself counts for less in a file that no other query word names', () => {
  const ix = new RankIndex();
  ix.addFile('csv.py', 'class DictReader:\n    """Rows of a csv file read as dicts."""\n    def __init__(self, f):\n        self.reader = reader(f)\n');
  ix.addFile('zipfile.py', 'def read(self, name):\n    """Return file bytes for name."""\n    return self.open(name).read()\n');
  ix.addFile('gzip.py', 'def close(self):\n    """Close the file."""\n    self.fileobj = None\n');
  ix.addFile('os.py', 'def close(fd):\n    """Close a file descriptor."""\n    _close(fd)\n');
  for (let i = 0; i < 60; i++) ix.addFile(`other/f${i}.py`, `def helper${i}():\n    return ${i}\n`);
  assert.strictEqual(search(ix, 'read a csv file')[0].name, 'DictReader');
  // In the file the query names, the word that is a name keeps its weight.
  assert.deepStrictEqual(
    search(ix, 'gzip file close').map((r) => `${r.path}:${r.name}`).slice(0, 2),
    ['gzip.py:close', 'os.py:close'],
  );
});

test('a question names a definition by stems, past its small words and in any order', () => {
  const ix = new RankIndex();
  const add = (path, lines) => ix.addFile(path, `${lines.join('\n')}\n`);
  add('regexp/regexp.go', ['// CompilePOSIX is like Compile but restricts the regular expression to POSIX syntax.', 'func CompilePOSIX(expr string) (*Regexp, error) {', '\treturn compile(expr)', '}', '', '// Compile parses a regular expression and returns a Regexp that can be used to match against text.', 'func Compile(expr string) (*Regexp, error) {', '\treturn compile(expr)', '}']);
  add('kernel/module/main.c', ['static int load_module(struct load_info *info)', '{', '\treturn do_init_module(info);', '}']);
  add('kernel/kmod.c', ['/* ask user space to load the module */', 'int request_module(const char *name)', '{', '\treturn call_modprobe(name); /* load module */', '}']);
  add('net/http/cookie.go', ['func readCookies(h Header, filter string) []*Value {', '\tfor _, line := range h.lines(filter) {', '\t\tappend(line)', '\t}', '\treturn nil', '}']);
  add('net/http/jar.go', ['// cookies read: cookies read, cookies read', 'func (j *Jar) entries() {}']);
  add('posixpath.py', ['def join(a, *paths):', '    """Join two or more pathname components."""', '    return a']);
  add('pathlib.py', ['class PurePath:', '    def joinpath(self, *args):', '        return self._make_child(args)']);
  for (let i = 0; i < 100; i++) add(`other/f${i}.go`, [`func helper${i}() {`, '\treturn', '}']);
  const cases = [
    // "compiled" names Compile by its stem, over the longer name that BM25 prefers.
    ['how is a regular expression compiled', 'Compile'],
    // "load a module": the neighbours run together past "a".
    ['how does the kernel load a module', 'load_module'],
    // "cookies ... read": every part of the name is a word of the query, in another order.
    ['how are cookies read', 'readCookies'],
    // "join paths" runs together as joinpath by its stem.
    ['how does pathlib join paths', 'joinpath'],
  ];
  assert.deepStrictEqual(
    cases.map(([query]) => search(ix, query)[0].name),
    cases.map(([, name]) => name),
  );
});

test('a method is known by its type: zip file write, http server shutdown, Server.Shutdown', () => {
  const ix = new RankIndex();
  const add = (path, lines) => ix.addFile(path, `${lines.join('\n')}\n`);
  // The method that the query names with its class's name: ZipFile.write.
  add('zipfile.py', ['class ZipFile:', '    """Class with methods to open, read, close and list zip files."""', '    def close(self):', '        pass', '', '    def write(self, filename):', '        self._writecheck(filename)', '', 'class _Tellable:', '    def write(self, data):', '        return self.fp.write(data)']);
  // Of two methods Shutdown in one file, the one of the type the query names.
  add('net/http/server.go', ['func (srv *Server) Shutdown(ctx context.Context) error {', ...Array.from({ length: 8 }, (_, i) => `\tstep${i}(srv)`), '\treturn srv.closeListeners()', '}', '', 'func (c *conn) Shutdown() {', '\tc.server.close(c.server, c.server)', '}']);
  for (let i = 0; i < 100; i++) add(`other/f${i}.go`, [`func helper${i}() {`, '\treturn', '}']);
  const first = (query) => {
    const [top] = search(ix, query);
    return `${top.path}:${top.name}:${top.start}`;
  };
  assert.deepStrictEqual(
    ['zip file write', 'http server shutdown', 'Server.Shutdown'].map(first),
    ['zipfile.py:write:6', 'net/http/server.go:Shutdown:1', 'net/http/server.go:Shutdown:1'],
  );
});

test('a name whose every word is common is found by the rarest of them: __get_free_pages, copy_from_user', () => {
  const ix = new RankIndex();
  // get, free and page are in thousands of chunks; freepages, which the query adds, in a few.
  for (let i = 0; i < 2100; i++) ix.addFile(`drivers/d${i}.c`, `void d${i}_poll(void)\n{\n\tget(page);\n\tfree(page);\n}\n`);
  for (let i = 0; i < 3; i++) ix.addFile(`mm/compaction${i}.c`, `static void release_freepages${i}(struct list_head *freepages)\n{\n\tfree(freepages);\n}\n`);
  ix.addFile('mm/page_alloc.c', 'unsigned long __get_free_pages(gfp_t gfp_mask, unsigned int order)\n{\n\treturn alloc(gfp_mask, order);\n}\n');
  assert.strictEqual(search(ix, 'get free pages')[0]?.name, '__get_free_pages');
  // A small word of the query counts as its others do.
  for (let i = 0; i < 3; i++) ix.addFile(`lib/user${i}.c`, `void user_cp${i}(void)\n{\n\tcp(${i});\n}\n`);
  ix.addFile('include/linux/uaccess.h', 'static inline unsigned long copy_from_user(void *to, const void *from, unsigned long n)\n{\n\treturn raw(to, from, n);\n}\n');
  for (let i = 0; i < 2100; i++) ix.addFile(`fs/f${i}.c`, `void f${i}(void)\n{\n\t/* copy from user */\n}\n`);
  assert.strictEqual(search(ix, 'copy from user')[0]?.name, 'copy_from_user');
});

test("a method whose name holds a query word, of a type the query names, beats the type's own chunk", () => {
  const ix = new RankIndex();
  const lines = [
    'class Message:',
    '    """An email message: headers and a payload. The payload is a string or a list of',
    '    messages; a message with a payload of messages is multipart."""',
    '',
    '    def get_payload(self, i=None):',
    '        """Return the payload."""',
    '        return self._payload',
    '',
    '    def get_charset(self):',
    '        return self._charset',
  ];
  ix.addFile('email/message.py', `${lines.join('\n')}\n`);
  for (let i = 0; i < 20; i++) ix.addFile(`other/m${i}.py`, `def helper${i}(message):\n    return message\n`);
  assert.strictEqual(search(ix, 'email message payload')[0].name, 'get_payload');
});

test("a query word that names a method's type does not name the method too: json decoder token", () => {
  const ix = new RankIndex();
  const lines = [
    '// Decode reads the next JSON-encoded value from its input, token by token: a JSON token',
    '// stream holds JSON values.',
    'func (dec *Decoder) Decode(v any) error {',
    '\tif err := dec.tokenPrepareForDecode(); err != nil {',
    '\t\treturn err',
    '\t}',
    '\tdec.tokenValueEnd()',
    '\treturn dec.readValue(v)',
    '}',
    '',
    '// Token returns the next token in the input stream.',
    'func (dec *Decoder) Token() (Token, error) {',
    '\treturn dec.peek()',
    '}',
  ];
  ix.addFile('encoding/json/stream.go', `${lines.join('\n')}\n`);
  for (let i = 0; i < 20; i++) ix.addFile(`other/f${i}.go`, `func helper${i}() {\n\treturn\n}\n`);
  assert.strictEqual(search(ix, 'json decoder token')[0].name, 'Token');
  // A query that spells the type and the method names both.
  const formatter = new RankIndex();
  formatter.addFile('string.py', 'class Formatter:\n    """Formats strings: format, vformat and their fields."""\n\n    def format(self, format_string, *args):\n        return self.vformat(format_string, args)\n');
  for (let i = 0; i < 20; i++) formatter.addFile(`other/m${i}.py`, `def helper${i}():\n    return ${i}\n`);
  assert.strictEqual(search(formatter, 'string formatter format')[0].name, 'format');
});

test('a name part that is a query word and a listed shortening counts half: sendmsg for "send"', () => {
  const ix = new RankIndex();
  const add = (name) => `static int ${name}(struct socket *sock, struct msghdr *msg, size_t len)\n{\n\treturn unix_stream_do(sock, msg, len);\n}\n`;
  ix.addFile('net/unix/af_unix.c', ['unix_stream_recvmsg', 'unix_stream_sendpage', 'unix_stream_sendmsg'].map(add).join('\n'));
  for (let i = 0; i < 20; i++) ix.addFile(`other/f${i}.c`, `/* send the reply */\nint helper${i}(void)\n{\n\treturn 0;\n}\n`);
  assert.strictEqual(search(ix, 'unix socket stream send')[0].name, 'unix_stream_sendmsg');
});

test('of two names the query runs together, the one of three words beats the one of two', () => {
  const ix = new RankIndex();
  const define = (name, doc) => `def ${name}(mode="w+b", suffix=None):\n    """${doc}"""\n    return _open(mode, suffix)\n`;
  ix.addFile(
    'tempfile.py',
    [define('TemporaryFile', 'Create and return a temporary file: a temporary file with no name.'), define('NamedTemporaryFile', 'Create and return a temporary file.')].join('\n'),
  );
  for (let i = 0; i < 20; i++) ix.addFile(`other/m${i}.py`, `def helper${i}():\n    return ${i}\n`);
  assert.strictEqual(search(ix, 'tempfile named temporary file')[0].name, 'NamedTemporaryFile');
});

test('of two near ties, the shallower file comes first: its code is the central one', () => {
  const ix = new RankIndex();
  // The deeper copy is a line longer, and its name the same: it would win by a hair.
  ix.addFile('arch/alpha/boot/main.c', 'asmlinkage void start_kernel(void)\n{\n\tsetup_arch();\n\tboot();\n}\n');
  ix.addFile('init/main.c', 'asmlinkage void start_kernel(void)\n{\n\tsetup_arch();\n}\n');
  assert.deepStrictEqual(search(ix, 'start_kernel').map((r) => r.path), ['init/main.c', 'arch/alpha/boot/main.c']);
});

test('a path that names more of the query words wins: http/client.py for "http client request"', () => {
  const ix = new RankIndex();
  ix.addFile('xmlrpc/client.py', 'class Transport:\n    def request(self, host, handler, request_body):\n        # one http request, retried once\n        return self.single_request(host, handler, request_body)\n');
  ix.addFile('http/client.py', 'class HTTPConnection:\n    def request(self, method, url, body=None):\n        self._send_request(method, url, body)\n');
  for (let i = 0; i < 20; i++) ix.addFile(`other/m${i}.py`, `def helper${i}():\n    return ${i}\n`);
  assert.strictEqual(search(ix, 'http client request')[0].path, 'http/client.py');
});

test('a name that a synonym runs together with a query word says less than the word itself: Create for "os create file"', () => {
  const ix = new RankIndex();
  ix.addFile('os/file.go', '// Create creates or truncates the named file.\nfunc Create(name string) (*File, error) {\n\treturn OpenFile(name, O_RDWR|O_CREATE|O_TRUNC, 0666)\n}\n');
  ix.addFile('os/file_unix.go', '// NewFile returns a new File with the given file descriptor and name: the file is created\n// around a descriptor that is open already.\nfunc NewFile(fd uintptr, name string) *File {\n\treturn newFile(fd, name, kindNewFile)\n}\n');
  for (let i = 0; i < 20; i++) ix.addFile(`other/f${i}.go`, `func helper${i}() {\n\treturn\n}\n`);
  assert.strictEqual(search(ix, 'os create file')[0].name, 'Create');
  // A shortening of the word itself is the word: rm for remove.
  assert.ok(!isSynonymOf('remove', 'rm') && isSynonymOf('remove', 'unlink') && isSynonymOf('create', 'mk'));
});

test('"check" is how code asks whether: HasPrefix for "check string prefix"', () => {
  const ix = new RankIndex();
  ix.addFile('strings/strings.go', '// HasPrefix tests whether the string s begins with prefix.\nfunc HasPrefix(s, prefix string) bool {\n\treturn len(s) >= len(prefix) && s[0:len(prefix)] == prefix\n}\n');
  ix.addFile('net/netip/netip.go', '// String returns the string form of the prefix.\nfunc (p Prefix) String() string {\n\treturn p.ip.String() + "/" + itoa(p.bits)\n}\n');
  for (let i = 0; i < 20; i++) ix.addFile(`other/f${i}.go`, `func helper${i}() {\n\treturn\n}\n`);
  assert.strictEqual(search(ix, 'check string prefix')[0].name, 'HasPrefix');
});

test('a long word written by its first letters makes a compound with its neighbours: del_timer_sync for "delete timer synchronously"', () => {
  const ix = new RankIndex();
  ix.addFile('include/linux/timer.h', [
    '/* del_timer - deactivate a timer: delete the timer, and return whether it was pending. */',
    'static inline int del_timer(struct timer_list *timer)',
    '{',
    '\treturn timer_delete(timer);',
    '}',
    '',
    'static inline int del_timer_sync(struct timer_list *timer)',
    '{',
    '\treturn timer_delete_sync(timer);',
    '}',
    '',
  ].join('\n'));
  for (let i = 0; i < 20; i++) ix.addFile(`other/f${i}.c`, `int helper${i}(void)\n{\n\treturn 0;\n}\n`);
  assert.strictEqual(search(ix, 'delete timer synchronously')[0].name, 'del_timer_sync');
  assert.strictEqual(search(ix, 'delete timer')[0].name, 'del_timer');
});

test('the rarest word that the query spells finds chunks, however common, when rarer terms are only added ones', () => {
  const ix = new RankIndex();
  // os, create and file in thousands of chunks; newfile, which "create file" adds, in a few.
  for (let i = 0; i < 2100; i++) ix.addFile(`cmd/c${i}.go`, `// create the os file\nfunc c${i}() {\n\treturn\n}\n`);
  for (let i = 0; i < 3000; i++) ix.addFile(`lib/l${i}.go`, `func l${i}() {\n\treturn\n}\n`);
  for (let i = 0; i < 3; i++) ix.addFile(`debug/f${i}/file.go`, `func NewFile(r io.ReaderAt) (*File, error) {\n\treturn open(r)\n}\n`);
  ix.addFile('os/file.go', '// Create creates or truncates the named file. If the file does not exist, it is created.\nfunc Create(name string) (*File, error) {\n\treturn OpenFile(name, O_RDWR|O_CREATE|O_TRUNC, 0666)\n}\n');
  assert.strictEqual(search(ix, 'os create file')[0]?.name, 'Create');
});

test('for a few keywords an internal variant, named with a leading underscore, comes below the name it serves', () => {
  const ix = new RankIndex();
  ix.addFile('mm/slub.c', 'int __kmem_cache_create(struct kmem_cache *s, slab_flags_t flags)\n{\n\t/* create the cache: kmem cache create */\n\treturn kmem_cache_open(s, flags);\n}\n');
  ix.addFile('mm/slab_common.c', 'struct kmem_cache *kmem_cache_create(const char *name, unsigned int size)\n{\n\treturn create_cache(name, size);\n}\n');
  for (let i = 0; i < 20; i++) ix.addFile(`other/f${i}.c`, `int helper${i}(void)\n{\n\treturn 0;\n}\n`);
  assert.strictEqual(search(ix, 'kmem cache create')[0].name, 'kmem_cache_create');
  // Unless the query writes the underscore.
  assert.strictEqual(search(ix, '__kmem_cache_create')[0].name, '__kmem_cache_create');
});

test('an internal variant comes below the name it serves though its body is long and the wrapper short', () => {
  const ix = new RankIndex();
  const body = Array.from({ length: 60 }, (_, i) => `\tclose_step${i}(sk); /* close the tcp socket */`).join('\n');
  ix.addFile('net/ipv4/tcp.c', `void __tcp_close(struct sock *sk, long timeout)\n{\n${body}\n}\n\nvoid tcp_close(struct sock *sk, long timeout)\n{\n\tlock_sock(sk);\n\t__tcp_close(sk, timeout);\n}\n`);
  for (let i = 0; i < 20; i++) ix.addFile(`other/f${i}.c`, `int helper${i}(void)\n{\n\treturn 0;\n}\n`);
  assert.strictEqual(search(ix, 'tcp close socket')[0].name, 'tcp_close');
});

test("another platform's variant of a definition comes below the generic one, unless the query names the platform", () => {
  const ix = new RankIndex();
  // Platforms that this machine is not (see platform-paths.js): plan9 and alpha.
  const long = (name) => Array.from({ length: 30 }, (_, i) => `\tboot_step${i}(); /* ${name} */`).join('\n');
  ix.addFile('arch/alpha/boot/main.c', `void start_kernel(void)\n{\n${long('start the kernel')}\n}\n`);
  ix.addFile('init/main.c', 'void start_kernel(void)\n{\n\tsetup_arch();\n}\n');
  ix.addFile('os/file_plan9.go', `package os\n\nfunc checkValid(op string) error {\n${long('check the file is valid')}\n}\n`);
  ix.addFile('os/file_posix.go', 'package os\n\nfunc checkValid(op string) error {\n\treturn nil\n}\n');
  for (let i = 0; i < 20; i++) ix.addFile(`other/f${i}.c`, `int helper${i}(void)\n{\n\treturn 0;\n}\n`);
  assert.strictEqual(search(ix, 'start_kernel')[0].path, 'init/main.c');
  assert.strictEqual(search(ix, 'checkValid')[0].path, 'os/file_posix.go');
  assert.strictEqual(search(ix, 'alpha start_kernel')[0].path, 'arch/alpha/boot/main.c');
  assert.strictEqual(search(ix, 'plan9 checkValid')[0].path, 'os/file_plan9.go');
  // Windows sources by their directory, as projects lay them out.
  for (const path of ['src/win/fs.c', 'win32/fs.c', 'lib/windows/fs.c']) ix.addFile(path, `int fs_open(const char *path)\n{\n${long('open the file')}\n}\n`);
  ix.addFile('src/unix/fs.c', 'int fs_open(const char *path)\n{\n\treturn open(path);\n}\n');
  assert.strictEqual(search(ix, 'fs_open')[0].path, 'src/unix/fs.c');
  assert.ok(['src/win/fs.c', 'win32/fs.c', 'lib/windows/fs.c'].includes(search(ix, 'windows fs_open')[0].path));
});

test('a name that writes the words of a few keywords short is named by them: strscpy for "copy string safely"', () => {
  const ix = new RankIndex();
  ix.addFile('lib/string.c', '/* Copy a C-string into a sized buffer */\nssize_t strscpy(char *dest, const char *src, size_t count)\n{\n\treturn sized_copy(dest, src, count);\n}\n');
  ix.addFile('fs/exec.c', 'static int argv_helper(int argc, struct user_arg_ptr argv)\n{\n\t/* copy each string of argv, safely: a string copy, done safely */\n\treturn copy(string, argv, argc);\n}\n');
  for (let i = 0; i < 20; i++) ix.addFile(`other/f${i}.c`, `int helper${i}(void)\n{\n\treturn 0;\n}\n`);
  assert.strictEqual(search(ix, 'copy string safely')[0].name, 'strscpy');
});

test("a type named only by a word of its method's own name earns the method nothing: readFile of reader", () => {
  const ix = new RankIndex();
  ix.addFile('go/doc/reader.go', '// readFile adds the AST for a source file to the reader: it reads the file.\nfunc (r *reader) readFile(src *ast.File) {\n\tr.read(src.File)\n}\n');
  ix.addFile('os/file.go', '// ReadFile reads the named file and returns the contents.\nfunc ReadFile(name string) ([]byte, error) {\n\treturn readAll(name)\n}\n');
  for (let i = 0; i < 20; i++) ix.addFile(`other/f${i}.go`, `func helper${i}() {\n\treturn\n}\n`);
  assert.strictEqual(search(ix, 'os read file')[0].path, 'os/file.go');
});

test('a query whose every word holds a digit scores every chunk, the name it spells first', () => {
  const ix = new RankIndex();
  ix.addFile('crypto/sha256.go', 'func Sum256(data []byte) [32]byte {\n  return sum(data)\n}\n\nfunc block(d *digest, p []byte) {\n  sha256 := 1\n}\n');
  ix.addFile('crypto/other.go', 'func otherSha256() {\n  // sha256 utf8 base64 x509\n}\n');
  ix.addFile('text/utf8.go', 'func utf8() {\n  return 1\n}\n\nfunc decodeUtf8Rune() {\n  utf8 := 2\n}\n');
  ix.addFile('enc/base64.go', 'func base64() {\n  return 1\n}\n\nfunc encodeBase64() {\n  base64 := 2\n}\n');
  ix.addFile('cert/x509.go', 'func x509() {\n  return 1\n}\n\nfunc parseX509() {\n  x509 := 2\n}\n');
  ix.addFile('fs/ext4/file.c', 'static ssize_t ext4_file_write_iter(struct kiocb *iocb) {\n  ext4_file_write(iocb);\n}\n\nssize_t ext4_file_write(struct kiocb *iocb) {\n  return 0;\n}\n');
  // The first result's file, and its name (none for a word no definition is named by).
  const cases = [
    ['Sum256', 'crypto/sha256.go Sum256'],
    ['sha256', 'crypto/sha256.go'],
    ['utf8', 'text/utf8.go utf8'],
    ['base64', 'enc/base64.go base64'],
    ['x509', 'cert/x509.go x509'],
    ['ext4_file_write', 'fs/ext4/file.c ext4_file_write'],
  ];
  for (const [query, first] of cases) {
    const found = search(ix, query);
    assert.ok(found.length > 1, query);
    for (const result of found) assert.ok(Number.isFinite(result.score), `${query}: ${result.name} scores ${result.score}`);
    assert.strictEqual(first.includes(' ') ? `${found[0].path} ${found[0].name}` : found[0].path, first, query);
  }
});

test('of the definitions of one name, the contract (a trait, an interface) comes before its implementations', () => {
  const ix = new RankIndex();
  const impl = (type, i) => `impl<'de> Deserialize<'de> for ${type} {\n    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>\n    where\n        D: Deserializer<'de>,\n    {\n        deserializer.deserialize_any(Visitor${i})\n    }\n}\n`;
  ix.addFile('src/de/impls.rs', ['bool', 'u8', 'u16', 'String', 'Vec<T>', 'Option<T>'].map(impl).join('\n'));
  ix.addFile('src/de/mod.rs', '/// A data structure that can be deserialized from any data format.\npub trait Deserialize {\n    /// Deserialize this value from the given deserializer.\n    fn deserialize(deserializer: D) -> Self;\n}\n');
  ix.addFile('src/lib.rs', 'pub use crate::de::{Deserialize, Deserializer};\n');
  ix.addFile('web/handler.ts', 'export interface Handler {\n  handle(request: Request): Response;\n}\n');
  ix.addFile('web/impl.ts', 'export class Handler implements Base {\n  handle(request: Request): Response {\n    return this.handler.handle(request, this.handler);\n  }\n}\n');
  for (let i = 0; i < 10; i++) ix.addFile(`src/other${i}.rs`, `fn other${i}() {}\n`);
  assert.strictEqual(`${search(ix, 'Deserialize')[0].path} ${search(ix, 'Deserialize')[0].kind}`, 'src/de/mod.rs interface');
  assert.strictEqual(search(ix, 'Handler')[0].path, 'web/handler.ts');
});

test('a search while postings are still being added finds every chunk added so far, and none removed', () => {
  const ix = new RankIndex();
  const partialPaths = (query) =>
    ix.rank({ query, terms: queryTerms(query), global: globalOf(ix, queryTerms(query)), k: 10, accept: () => true, partial: true }).map(({ id }) => ix.chunk(id).path);
  ix.addFile('a.py', 'def lookup():\n    return beacon\n');
  ix.addFile('b.py', 'def other():\n    return beacon\n');
  assert.deepStrictEqual(partialPaths('beacon').sort(), ['a.py', 'b.py']);
  // Added after a search had the chunks of the postings spelled out.
  ix.addFile('c.py', 'def third():\n    return beacon\n');
  assert.deepStrictEqual(partialPaths('beacon').sort(), ['a.py', 'b.py', 'c.py']);
  ix.removeFile('b.py', 'def other():\n    return beacon\n');
  assert.deepStrictEqual(partialPaths('beacon').sort(), ['a.py', 'c.py']);
  // The merge keeps the live chunks' postings only, each with its own chunk.
  ix.merge();
  assert.deepStrictEqual(search(ix, 'beacon').map((r) => r.path).sort(), ['a.py', 'c.py']);
  assert.deepStrictEqual(search(ix, 'third').map((r) => r.path), ['c.py']);
  ix.addFile('d.py', 'def fourth():\n    return beacon\n');
  assert.deepStrictEqual(search(ix, 'beacon').map((r) => r.path).sort(), ['a.py', 'c.py', 'd.py']);
});
