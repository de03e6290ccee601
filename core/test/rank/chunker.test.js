'use strict';
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const { chunkFile, languageOf } = require('../../rank/chunker');

const fixtures = path.join(__dirname, 'fixtures/chunker');
const definitions = (file) =>
  chunkFile(file, fs.readFileSync(path.join(fixtures, file), 'utf8'))
    .filter((c) => c.kind !== 'window')
    .map((c) => `${c.kind} ${c.name} ${c.start}-${c.end}`);

test('definitions of every language, with their kinds and line ranges', () => {
  const expected = {
    'sample.ts': [
      'interface AuthOptions 3-5',
      'type Token 7-7',
      'enum Role 9-12',
      'class AuthService 14-27',
      'method constructor 17-19',
      'method login 21-26',
      'function hashPassword 29-31',
      'function verify 33-35',
    ],
    'sample.py': ['class AuthService 4-12', 'method __init__ 7-8', 'method login 10-12', 'function hash_password 15-16'],
    'sample.c': ['struct auth_state 3-5', 'enum role 7-7', 'function auth_login 9-16', 'function auth_logout 20-20'],
    'sample.cpp': ['module auth 1-17', 'class Service 3-11', 'method login 6-8', 'method Service::logout 13-15'],
    'sample.rs': [
      'struct AuthService 1-3',
      'interface Authenticator 5-7',
      'class AuthService 9-13',
      'method login 10-12',
      'enum Role 15-17',
      'function hash_password 19-21',
    ],
    'sample.go': [
      'struct AuthService 3-5',
      'interface Authenticator 7-9',
      'type Token 11-11',
      'method Login 13-15',
      'function HashPassword 17-19',
    ],
    'Sample.java': [
      'class AuthService 3-16',
      'method AuthService 6-8',
      'method login 10-15',
      'interface Authenticator 18-20',
      'enum Role 22-22',
    ],
  };
  for (const [file, chunks] of Object.entries(expected)) {
    assert.deepStrictEqual(definitions(file), chunks, file);
  }
});

test('code outside definitions falls into windows of at most 40 lines', () => {
  const text = Array.from({ length: 100 }, (_, i) => `line ${i + 1}`).join('\n') + '\n';
  const windows = chunkFile('notes.txt', text).map((c) => [c.kind, c.start, c.end, c.signature]);
  assert.deepStrictEqual(windows, [
    ['window', 1, 40, 'line 1'],
    ['window', 41, 80, 'line 41'],
    ['window', 81, 100, 'line 81'],
  ]);
  const c = chunkFile('sample.c', fs.readFileSync(path.join(fixtures, 'sample.c'), 'utf8'));
  assert.deepStrictEqual(c.filter((x) => x.kind === 'window').map((x) => [x.start, x.end]), [[1, 2], [17, 19]]);
  assert.strictEqual(chunkFile('empty.rs', '').length, 0);
});

test('languages by extension', () => {
  assert.strictEqual(languageOf('a/b.tsx'), 'js');
  assert.strictEqual(languageOf('x.H'), 'c');
  assert.strictEqual(languageOf('Makefile'), null);
  assert.strictEqual(languageOf('notes.md'), null);
});

test('C macros: a function-like macro is a definition, a function made by a macro takes its own name', () => {
  const text = [
    '#define min(a, b) \\',
    '\t((a) < (b) ? (a) : (b))',
    '#define PAGE_SIZE 4096',
    'SYSCALL_DEFINE3(open, const char __user *, filename, int, flags, umode_t, mode)',
    '{',
    '\treturn do_sys_open(AT_FDCWD, filename, flags, mode);',
    '}',
    'DEFINE_IDTENTRY_RAW_ERRORCODE(exc_page_fault)',
    '{',
    '}',
    'static int MAX_count(void)',
    '{',
    '\treturn 1;',
    '}',
    '',
  ].join('\n');
  const found = chunkFile('fs/open.c', text)
    .filter((c) => c.kind !== 'window')
    .map((c) => [c.kind, c.name, c.start, c.end]);
  assert.deepStrictEqual(found, [
    ['function', 'min', 1, 2],
    ['function', 'open', 4, 7],
    ['function', 'exc_page_fault', 8, 10],
    ['function', 'MAX_count', 11, 14],
  ]);
});

test("a C function's body ends at its own closing brace, whatever braces its strings and comments hold", () => {
  const end = (body) => {
    const chunk = chunkFile('x.c', `int f(void)\n${body}\nint after;\n`).find((c) => c.name === 'f');
    return chunk === undefined ? null : chunk.end;
  };
  const cases = [
    ['{\n  return 1;\n}', 4],
    ['{\n  s = "}";\n  c = \'{\';\n}', 5],
    ['{\n  /* } */ x = 1;\n}', 4],
    ['{\n  /* a comment\n     } over lines {\n  */\n  y();\n}', 7],
    ['{\n  z(); // } not the end\n}', 4],
    ['{\n  t = `}`;\n  /* closed */ } ', 4],
    ['{ if (a) { b(); } }', 2],
    ['{\n  u = "no close on this line } ;\n}', 4],
    // A quote escaped inside a string does not close it.
    ['{\n  s = "a \\"}\\" b";\n}', 4],
    ['{\n  c = \'\\\'\'; d = \'}\';\n}', 4],
    // Of a conditional's branches, the first counts; an "#if 0" branch counts for none.
    ['{\n#ifdef A\n  if (a) {\n#else\n  if (b) {\n#endif\n    c();\n  }\n}', 10],
    ['{\n#ifdef A\n#if B\n  x();\n#endif\n  if (a) {\n#elif C\n  if (c) {\n#else\n  if (b) {\n#endif\n  }\n}', 14],
    ['{\n#if 0\n  if (a) {\n#endif\n  b();\n}', 7],
    ['{\n#if 0\n  if (a) {\n#else\n  if (b) {\n#endif\n  }\n}', 9],
    // A ";" before any brace: a declaration, not a definition.
    [';', null],
    ['/* { */ ;', null],
  ];
  for (const [body, expected] of cases) assert.strictEqual(end(body), expected, body);
  // A Go raw string goes on over lines, braces and all.
  const raw = chunkFile('x.go', 'func f() string {\n\treturn `\n}\n{{` + "}"\n}\n\nfunc g() {}\n').find((c) => c.name === 'f');
  assert.strictEqual(raw.end, 5);
});

test("a Python block ends where its indentation does, whatever its strings and comments hold", () => {
  const text = [
    'class Formatter:',
    '    """Fields: %(created)f (time.time()',
    '    and a) first, b) second [default."""',
    '    def format(self, record):',
    '        # (an aside',
    '        return s',
    '    def page(self, title):',
    '        # A string\'s lines at any indentation are the block\'s; a quote in a string opens none.',
    '        starts = (line[:3] == \'"""\' or line[:3] == "\'\'\'")',
    '        return \'\'\'<!DOCTYPE html>',
    '<title>%s</title>',
    '\'\'\' % title',
    '',
    'def basicConfig(handlers=(',
    '        None,',
    '), **kwargs):',
    '    """Do basic configuration ("1) one"."""',
    '    pass',
    'def getLogger(name=None):',
    '    return root',
    '',
  ].join('\n');
  const chunks = chunkFile('logging.py', text).filter((c) => c.kind !== 'window');
  assert.deepStrictEqual(
    chunks.map((c) => `${c.kind} ${c.name}<${c.owner}> ${c.start}-${c.end}`),
    ['class Formatter<> 1-12', 'method format<Formatter> 4-6', 'method page<Formatter> 7-12', 'function basicConfig<> 14-18', 'function getLogger<> 19-20'],
  );
});

test('a method knows the type it belongs to: its class, a Go receiver, a C++ qualifier', () => {
  const cases = [
    ['a.go', 'func (srv *Server) Shutdown(ctx context.Context) error {\n\treturn nil\n}\nfunc (l *List[T]) Push(v T) {\n}\nfunc (Point) String() string {\n\treturn ""\n}\nfunc Free() {\n}\n', ['Shutdown<Server>', 'Push<List>', 'String<Point>', 'Free<>']],
    ['z.py', 'class ZipFile:\n    def write(self, f):\n        pass\n    class Info:\n        def size(self):\n            pass\n    def close(self):\n        pass\ndef top():\n    pass\n', ['ZipFile<>', 'write<ZipFile>', 'Info<ZipFile>', 'size<Info>', 'close<ZipFile>', 'top<>']],
    ['s.cpp', 'void Service::logout(int a)\n{\n}\nvoid net::Peer::close()\n{\n}\n', ['Service::logout<Service>', 'net::Peer::close<Peer>']],
  ];
  for (const [file, text, expected] of cases) {
    const owned = chunkFile(file, text).filter((c) => c.kind !== 'window').map((c) => `${c.name}<${c.owner}>`);
    assert.deepStrictEqual(owned, expected, file);
  }
});

test('a C return type on the line before the name begins the definition, and the comment above it is its doc', () => {
  const text = [
    'EXPORT_SYMBOL(kmem_cache_create_usercopy);',
    '',
    '/**',
    ' * kmem_cache_create - Create a cache.',
    ' */',
    'struct kmem_cache *',
    'kmem_cache_create(const char *name, unsigned int size)',
    '{',
    '\treturn kmem_cache_create_usercopy(name, size);',
    '}',
    '/* not a return type: the line above ends a statement */',
    'int x;',
    'helper(int y)',
    '{',
    '}',
    '',
  ].join('\n');
  const found = chunkFile('mm/slab_common.c', text)
    .filter((c) => c.kind !== 'window')
    .map((c) => [c.name, c.docStart, c.start, c.end, c.signature]);
  assert.deepStrictEqual(found, [
    ['kmem_cache_create', 3, 6, 10, 'kmem_cache_create(const char *name, unsigned int size)'],
    ['helper', 13, 13, 15, 'helper(int y)'],
  ]);
});
