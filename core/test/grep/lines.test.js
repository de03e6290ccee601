'use strict';
const assert = require('node:assert');
const { test } = require('node:test');

const { BadPatternError } = require('../../errors');
const { LineScanner, lineChecker } = require('../../grep/lines');
const { compilePattern } = require('../../grep/pattern');

function lines(pattern, text, fixed = false) {
  const regex = compilePattern(pattern, fixed);
  const scanner = new LineScanner(regex, lineChecker(regex), text);
  const found = [];
  while (scanner.next()) found.push([scanner.line, scanner.column]);
  return found;
}

test('one entry per matching line, at the first match', () => {
  assert.deepStrictEqual(lines('a', 'xaa a\nnone\n  a'), [[1, 2], [3, 3]]);
  assert.deepStrictEqual(lines('x*', 'a\nb'), [[1, 1], [2, 1]]);
});

test('only a line feed ends a line, and the one at the end starts none', () => {
  const cases = [
    // [pattern, text, [line, column] of each matching line]
    ['^', '', []],
    ['x*', '', []],
    ['^', 'one\ntwo\n', [[1, 1], [2, 1]]],
    ['^$', 'one\n\ntwo\n', [[2, 1]]],
    ['^', 'a\nb', [[1, 1], [2, 1]]],
    ['b', 'a\nb', [[2, 1]]],
    ['^$', '\nabc\n', [[1, 1]]],
    ['abc', '\nabc\n', [[2, 1]]],
    ['^a', '\n\na\n', [[3, 1]]],
    // A carriage return is part of its line: CRLF lines are not empty, and "$" is after it.
    ['^$', 'a\r\n\r\nb\r\n', []],
    ['a$', 'a\r\n', []],
    ['$', 'a\r\nb', [[1, 3], [2, 2]]],
    ['a\r$', 'a\r\n', [[1, 1]]],
    // A lone carriage return or U+2028 does not end a line; "." matches it.
    ['^b', 'a\rb\n', []],
    ['b', 'a\rb\n', [[1, 3]]],
    ['^b', 'a\u2028b', []],
    ['a.b', 'a\u2028b\na\rb', [[1, 1], [2, 1]]],
    ['a.b', 'a\nb', []],
  ];
  for (const [pattern, text, expected] of cases) assert.deepStrictEqual(lines(pattern, text), expected, `${pattern} in ${JSON.stringify(text)}`);
});

test('a line matches only on its own', () => {
  // The whole-text match "a\nb" spans two lines; "b c" on the second line still matches.
  assert.deepStrictEqual(lines('a\\s+b|b c', 'x a\nb c'), [[2, 1]]);
  assert.deepStrictEqual(lines('a\\s+b', 'a\nb'), []);
  assert.deepStrictEqual(lines('foo\\sbar', 'foo\nbar'), []);
  assert.deepStrictEqual(lines('a[^x]b', 'a\nb'), []);
});

test('columns count code points', () => {
  assert.deepStrictEqual(lines('x', 'é😀x'), [[1, 3]]);
});

test('literal strings, case-insensitive patterns and bad patterns', () => {
  assert.deepStrictEqual(lines('a.b(', 'axb(\na.b(', true), [[2, 1]]);
  assert.deepStrictEqual(lines('(?i)auth', 'AUTH\nauth\nAuTh'), [[1, 1], [2, 1], [3, 1]]);
  assert.deepStrictEqual(lines('\\-', 'a-b'), [[1, 2]]);
  // The engine's reason, once, without its own prefix or the flags the server adds.
  assert.throws(() => compilePattern('x(', false), (error) => {
    assert.ok(error instanceof BadPatternError);
    assert.strictEqual(error.message, 'invalid regular expression "x(": unterminated group');
    return true;
  });
});

test('a scan resumes at a line start with the line number it is given', () => {
  const regex = compilePattern('b', false);
  const text = 'b\nxb\nb\n';
  const scanner = new LineScanner(regex, lineChecker(regex), text, { offset: text.indexOf('xb'), line: 2 });
  const found = [];
  while (scanner.next()) found.push([scanner.line, scanner.column]);
  assert.deepStrictEqual(found, [[2, 2], [3, 1]]);
});


test('long lines, matched on their own, give the lines a plain scan gives', () => {
  const { signatureOf } = require('../../grep/trigrams');
  const long = (c, n) => c.repeat(n);
  const text = [`static ${long('y', 6000)}`, 'foo(', '', `x${long('z', 5000)}(`, 'static', long('w', 4097), `${long('q', 5000)}`].join('\n');
  const { apart } = signatureOf(text);
  assert.deepStrictEqual(Array.from(apart).length, 12);
  for (const pattern of ['\\w+\\(', 'static', '^$', 'y+', 'z\\(', '^', 'q$', 'w{4097}', '[a-z]+\\(', '(?i)STATIC', 'nothing']) {
    for (const literals of [null, ['static']]) {
      if (literals !== null && !pattern.includes('static')) continue;
      const regex = compilePattern(pattern, false);
      const scan = (lines) => {
        const scanner = new LineScanner(regex, lineChecker(regex), text, { literals, apart: lines });
        const found = [];
        while (scanner.next()) found.push([scanner.line, scanner.column]);
        return found;
      };
      assert.deepStrictEqual(scan(apart), scan(null), pattern);
    }
  }
});
