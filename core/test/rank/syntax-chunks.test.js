'use strict';
// Definitions found by the real parsers, one small file per language.
const assert = require('node:assert');
const { before, test } = require('node:test');

const { chunkFile } = require('../../rank/chunker');
const { loadGrammarsFor, MAX_PARSED_CHARS, syntaxDefinitions } = require('../../rank/syntax-chunks');

const FILES = {
  'app/session.rb': [
    'module Auth',
    '  # Signs a user in.',
    '  class Session',
    '    def sign_in(user)',
    '      check(user)',
    '    end',
    '',
    '    def self.create(attrs)',
    '      new(attrs)',
    '    end',
    '  end',
    'end',
    '',
    'def helper',
    'end',
  ],
  'src/Auth.php': ['<?php', 'interface Guard {}', '', '/** Logs users in. */', 'class Auth {', '  public function login($u) {', '    return check($u);', '  }', '}', '', 'function helper() {}'],
  'src/Auth.cs': [
    'namespace App {',
    '  // Logs users in.',
    '  public class Auth {',
    '    public Auth() {}',
    '    public bool Login(string u) { return Check(u); }',
    '  }',
    '  public struct Point { public int X; }',
    '  public interface IGuard { void Allow(); }',
    '  public enum Role { Admin, User }',
    '}',
  ],
  'src/Auth.kt': ['// Logs users in.', 'class Auth {', '    fun login(u: String): Boolean {', '        return check(u)', '    }', '}', '', 'object Registry {}', 'fun top() {}'],
  'Sources/Auth.swift': ['protocol Guard {}', '', '/// Logs users in.', 'class Auth {', '    func login(u: String) -> Bool {', '        return check(u)', '    }', '}'],
  'src/Auth.scala': ['trait Guard', '', '// Logs users in.', 'class Auth {', '  def login(u: String): Boolean = {', '    check(u)', '  }', '}', 'object Main'],
};

// The definitions of a file as "kind name start-end (doc from docStart)".
const definitions = (path) =>
  chunkFile(path, FILES[path].join('\n') + '\n')
    .filter((chunk) => chunk.kind !== 'window')
    .map((c) => `${c.kind} ${c.name} ${c.start}-${c.end}${c.docStart < c.start ? ` doc ${c.docStart}` : ''}`);

before(() => loadGrammarsFor(Object.keys(FILES), (why) => assert.fail(why)));

test('each parsed language: its definitions, their kinds, lines and doc comments', () => {
  const expected = {
    'app/session.rb': ['module Auth 1-12', 'class Session 3-11 doc 2', 'method sign_in 4-6', 'method create 8-10', 'function helper 14-15'],
    'src/Auth.php': ['interface Guard 2-2', 'class Auth 5-9 doc 4', 'method login 6-8', 'function helper 11-11'],
    'src/Auth.cs': ['class Auth 3-6 doc 2', 'method Auth 4-4', 'method Login 5-5', 'struct Point 7-7', 'interface IGuard 8-8', 'method Allow 8-8', 'enum Role 9-9'],
    'src/Auth.kt': ['class Auth 2-6 doc 1', 'method login 3-5', 'class Registry 8-8', 'function top 9-9'],
    'Sources/Auth.swift': ['interface Guard 1-1', 'class Auth 4-8 doc 3', 'method login 5-7'],
    'src/Auth.scala': ['interface Guard 1-1', 'class Auth 4-8 doc 3', 'method login 5-7', 'class Main 9-9'],
  };
  for (const [path, want] of Object.entries(expected)) assert.deepStrictEqual(definitions(path), want, path);
});

test('code outside the parsed definitions still gets windows, and a language without a parser only windows', () => {
  const chunks = chunkFile('src/Auth.php', FILES['src/Auth.php'].join('\n') + '\n');
  assert.deepStrictEqual(chunks.filter((c) => c.kind === 'window').map((c) => [c.start, c.end, c.signature]), [[1, 1, '<?php']]);
  assert.deepStrictEqual(
    chunkFile('notes/todo.txt', 'def looks_like_code(x)\n  x\nend\n').map((c) => c.kind),
    ['window'],
  );
});

test('a text past the parsing limit gets windows only', () => {
  const text = `class Big {\n  fun f() {}\n}\n${'// filler line of a generated file\n'.repeat(MAX_PARSED_CHARS / 32)}`;
  assert.ok(text.length > MAX_PARSED_CHARS);
  assert.ok(chunkFile('gen/Big.kt', text).every((chunk) => chunk.kind === 'window'));
  assert.deepStrictEqual(chunkFile('gen/Small.kt', text.slice(0, 30)).filter((c) => c.kind !== 'window').map((c) => c.name), ['Big', 'f']);
});

test('a parser that fails on a text leaves it to windows and parses the next file as before', () => {
  // The runtime throws on what is not text, as it does when a grammar's scanner fails.
  assert.strictEqual(syntaxDefinitions('src/Broken.kt', { not: 'text' }), null);
  assert.deepStrictEqual(definitions('src/Auth.kt'), ['class Auth 2-6 doc 1', 'method login 3-5', 'class Registry 8-8', 'function top 9-9']);
});
