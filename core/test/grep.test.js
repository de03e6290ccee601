'use strict';
const assert = require('node:assert');
const { test } = require('node:test');

const { compilePattern, eachMatch, grep, matchLines, truncateGroup } = require('../grep');
const { BadRequest } = require('../search-params');

const lines = (pattern, text, fixed = false) =>
  matchLines(compilePattern(pattern, fixed), text).map(({ line, column }) => [line, column]);

test('one entry per matching line, at the first match', () => {
  assert.deepStrictEqual(lines('a', 'xaa a\nnone\n  a'), [[1, 2], [3, 3]]);
  assert.deepStrictEqual(lines('^', 'one\ntwo\n'), [[1, 1], [2, 1], [3, 1]]);
  assert.deepStrictEqual(lines('x*', 'a\nb'), [[1, 1], [2, 1]]);
  // A carriage return ends a line for "$", so CRLF lines match their end before it.
  assert.deepStrictEqual(lines('$', 'a\r\nb'), [[1, 2], [2, 2]]);
});

test('a line matches only on its own', () => {
  // The whole-text match "a\nb" spans two lines; "b c" on the second line still matches.
  assert.deepStrictEqual(lines('a\\s+b|b c', 'x a\nb c'), [[2, 1]]);
  assert.deepStrictEqual(lines('a\\s+b', 'a\nb'), []);
  assert.deepStrictEqual(lines('foo(?=\\nbar)', 'foo\nbar'), []);
  assert.deepStrictEqual(lines('(?<=a\\n)b', 'a\nb'), []);
});

test('columns count code points', () => {
  assert.deepStrictEqual(lines('x', 'é😀x'), [[1, 3]]);
});

test('literal strings, case-insensitive patterns and bad patterns', () => {
  assert.deepStrictEqual(lines('a.b(', 'axb(\na.b(', true), [[2, 1]]);
  assert.deepStrictEqual(lines('(?i)auth', 'AUTH\nauth\nAuTh'), [[1, 1], [2, 1], [3, 1]]);
  assert.deepStrictEqual(lines('\\-', 'a-b'), [[1, 2]]);
  assert.throws(() => compilePattern('(', false), BadRequest);
});

test('grep groups matches by file, caps them and adds context', () => {
  const files = [
    { path: 'a.txt', text: 'one\nhit 1\ntwo\nthree\nhit 2\n' },
    { path: 'b.txt', text: 'hit 3' },
  ];
  const regex = compilePattern('hit', false);
  const all = [...eachMatch(grep(files, { regex, contextLines: 1 }))];
  assert.deepStrictEqual(
    all.map((m) => [m.path, m.line, m.column, m.text]),
    [['a.txt', 2, 1, 'hit 1'], ['a.txt', 5, 1, 'hit 2'], ['b.txt', 1, 1, 'hit 3']],
  );
  assert.deepStrictEqual(all[0].before, [{ line: 1, text: 'one' }]);
  assert.deepStrictEqual(all[0].after, [{ line: 3, text: 'two' }]);
  // The final line feed ends line 5; there is no empty line 6 to show.
  assert.deepStrictEqual(all[1].after, []);

  const capped = grep(files, { regex, contextLines: 0, maxMatches: 2 });
  assert.deepStrictEqual([...eachMatch(capped)].map((m) => m.line), [2, 5]);
  const cut = truncateGroup(grep(files, { regex, contextLines: 0 })[0], 1);
  assert.deepStrictEqual([...eachMatch([cut])].map((m) => m.text), ['hit 1']);

  const only = grep(files, { regex, contextLines: 0, include: (p) => p === 'b.txt' });
  assert.deepStrictEqual(only.map((g) => g.path), ['b.txt']);
});
