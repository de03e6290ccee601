'use strict';
// Patterns in ripgrep's dialect: what each form finds, or the 400 that names a form not taken.
const assert = require('node:assert');
const { test } = require('node:test');

const { BadPatternError } = require('../../errors');
const { LineScanner, lineChecker } = require('../../grep/lines');
const { compilePattern } = require('../../grep/pattern');

// The numbers of the lines of `text` that `pattern` matches.
function linesOf(pattern, text) {
  const regex = compilePattern(pattern, false);
  const scanner = new LineScanner(regex, lineChecker(regex), text);
  const found = [];
  while (scanner.next()) found.push(scanner.line);
  return found;
}

const TEXT = ['alpha', 'Beta 42', 'gamma_1', 'caf\u00e9 na\u00efve', '\u03b1\u03b2\u03b3 greek', 'x.y', 'a-b', '\u263a smile', 'tab\there', ''].join('\n');

test('the forms of the dialect find what they mean', () => {
  const cases = [
    ['\\Aalpha', [1]],
    ['beta\\z', []],
    ['42\\z', [2]],
    ['\\pL{5}', [1, 3, 4, 5, 8]],
    ['^\\p{Greek}+', [5]],
    ['\\PL\\PL', [2, 3, 8]],
    ['\\x{263A}', [8]],
    ['\\x{3b1}\\u03b2', [5]],
    ['\\x41', []],
    ['[[:digit:]]{2}', [2]],
    ['^[[:upper:]]', [2]],
    ['[[:alpha:]]_[[:digit:]]', [3]],
    ['[[:space:]]', [2, 4, 5, 8, 9]],
    ['\\Qx.y\\E', [6]],
    ['\\Qa-b', [7]],
    ['(?P<word>gamma)_', [3]],
    ['(?<word>gamma)_', [3]],
    ['[]x]\\.', [6]],
    ['[^]a-z]', [2, 3, 4, 5, 6, 7, 8, 9]],
    ['(?i)BETA', [2]],
    ['caf.', [4]],
    ['^.\\s', [8]],
  ];
  for (const [pattern, expected] of cases) assert.deepStrictEqual(linesOf(pattern, TEXT), expected, pattern);
});

test('forms that are not taken are refused, each by name', () => {
  const cases = [
    ['(a)\\1', 'backreferences (\\1) are not supported'],
    ['(?<n>a)\\k<n>', 'backreferences (\\k<...>) are not supported'],
    ['foo(?=bar)', 'look-around (=) is not supported'],
    ['foo(?!bar)', 'look-around (!) is not supported'],
    ['(?<=a)b', 'look-around (<=) is not supported'],
    ['(?<!a)b', 'look-around (<!) is not supported'],
    ['a(?i)b', 'inline flags ((?i)) are supported only as a leading (?i)'],
    ['(?i:a)b', 'inline flags ((?i:) are supported only as a leading (?i)'],
    ['(?s).', 'inline flags ((?s)) are supported only as a leading (?i)'],
    ['\\q', 'unknown escape \\q'],
    ['[[:nope:]]', 'unknown POSIX class [:nope:]'],
    ['[a-z&&[^aeiou]]', 'class set operations (&&) are not supported'],
    ['[a[b]]', 'nested classes and class set operations are not supported'],
    ['[a-z--b]', 'class set operations (--) are not supported'],
    ['\\x{zz}', 'a bad \\x{...} escape'],
    ['\\p{Nope}', 'unknown Unicode class \\p{Nope}'],
    ['a\\', 'a pattern cannot end in a backslash'],
    ['x(', 'unterminated group'],
  ];
  for (const [pattern, reason] of cases) {
    assert.throws(() => compilePattern(pattern, false), (error) => {
      assert.ok(error instanceof BadPatternError, pattern);
      assert.strictEqual(error.message, `invalid regular expression "${pattern}": ${reason}`);
      return true;
    });
  }
});
