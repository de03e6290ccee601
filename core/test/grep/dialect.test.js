'use strict';
// Patterns in ripgrep's dialect: what each form finds, or the 400 that names a form not taken.
const assert = require('node:assert');
const { test } = require('node:test');

const { BadPatternError } = require('../../errors');
const { LineScanner, lineChecker } = require('../../grep/lines');
const { compileExpressions, compilePattern } = require('../../grep/pattern');
const { signatureOf } = require('../../grep/trigrams');

// The numbers of the lines of `text` that `pattern` matches.
function linesOf(pattern, text) {
  const regex = compilePattern(pattern, false);
  const scanner = new LineScanner(regex, lineChecker(regex), text);
  const found = [];
  while (scanner.next()) found.push(scanner.line);
  return found;
}

// The [line, column] of every line of `text` that `regex` matches, with the scanner's `options`.
function scan(regex, text, options = {}) {
  const scanner = new LineScanner(regex, lineChecker(regex), text, options);
  const found = [];
  while (scanner.next()) found.push([scanner.line, scanner.column]);
  return found;
}

const TEXT = ['alpha', 'Beta 42', 'gamma_1', 'caf\u00e9 na\u00efve', '\u03b1\u03b2\u03b3 greek', 'x.y', 'a-b', '\u263a smile', 'tab\there', ''].join('\n');
// Lines 1-9 for flags, Unicode classes and case folding.
const UNICODE_TEXT = [
  'Foo bar',
  'foo BAR',
  'FOO Bar',
  '\u0161koda \u0160KODA',
  'na\u00efve caf\u00e9',
  '\u0665\u0666 arabic digits',
  'the \u212Aelvin sign',
  'ma\u00dfe stra\u00dfe',
  'a\u00a0b nbsp',
].join('\n');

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

test('inline flags anywhere, scoped, and Unicode classes, as the dialect means them', () => {
  const cases = [
    ['foo (?i)bar', [2]],
    ['(?i:foo) bar', [1]],
    ['(?i)foo (?-i)bar', [1]],
    ['(?i)foo (?-i:BAR)', [2]],
    ['F(?i)OO', [1, 3]],
    ['(?i:[a-f])OO Bar', [3]],
    ['(?i)FOO BAR', [1, 2, 3]],
    ['(?x) F o o \\ b a r  # spaces and comments are ignored', [1]],
    ['(?x)[ B]ar', [3]],
    ['(?U)fo+', [2]],
    ['(?s)Foo.bar', [1]],
    ['(?i)\u0161KODA', [4]],
    ['(?i:\u0161)koda', [4]],
    ['(?i)kelvin', [7]],
    ['(?i:k)elvin', [7]],
    ['(?i)MASSE', []],
    ['(?i)ma\u1E9Ee', [8]],
    ['\\bna\u00efve\\b', [5]],
    ['\\w+\u00e9\\b', [5]],
    ['\\bcaf\\b', []],
    ['\\d\\d arabic', [6]],
    ['^\\d', [6]],
    ['a\\sb', [9]],
    ['(?-u:a\\sb)', []],
    ['[^\\W\\d_]+\u00e9', [5]],
    ['^[\\w]+ (?-u:\\w)', [1, 2, 3, 5, 6, 8]],
    ['(?i:\\p{Lu}oo) bar', [1]],
    ['(?i)\\p{Ll}OO BAR', [1, 2, 3]],
    ['(?i)[^f]oo', []],
    ['[^\\x{1F600}]x', []],
  ];
  for (const [pattern, expected] of cases) assert.deepStrictEqual(linesOf(pattern, UNICODE_TEXT), expected, pattern);
});

test('the expression for ASCII text finds what the exact one finds there', () => {
  const text = ['int foo_bar(x)', 'FOO BAR baz', '  42 + x_1', 'kelvin Sigma', 'a_b-c d', '', 'x'].join('\n');
  const patterns = ['\\w+', '\\bbar\\b', '(?i)\\bbar\\b', '\\d+', '\\s\\w', '\\W\\w', '[\\w-]+', '[^\\w\\s]', '\\B_', '(?i)KELVIN', '(?i:s)igma', '\\b\\w{3}\\b'];
  for (const pattern of patterns) {
    const expressions = compileExpressions(pattern, false);
    assert.ok(expressions.asciiSafe, pattern);
    assert.deepStrictEqual(scan(expressions.ascii, text), scan(expressions.any, text), pattern);
  }
  for (const pattern of ['(?i)stra\u00dfe', '(?i)\u017f', '(?i)[\u212A]']) assert.ok(!compileExpressions(pattern, false).asciiSafe, pattern);
});

test('the ASCII expression with the lines past ASCII checked apart finds what the exact one finds', () => {
  const text = ['int foo_bar(x)', 'na\u00efve caf\u00e9 bar', 'FOO BAR baz', 'the \u212Aelvin scale', '  42 + x_1 \u00e9', '\u0665\u0666 digits', 'cafe bar', '\u00e9t\u00e9'].join('\n');
  const { apart } = signatureOf(text);
  const patterns = ['\\w+', '\\bbar\\b', '(?i)\\bcaf\\b', '\\bcaf', '\\d+ digits', '(?i)kelvin', '\\w+\\u00e9', '^\\W', '[^\\w\\s]', '\\B_', 'x_1 \\w$', '\\w{3}\\b'];
  for (const pattern of patterns) {
    const { any, ascii, asciiSafe } = compileExpressions(pattern, false);
    assert.ok(asciiSafe && ascii !== any, pattern);
    assert.deepStrictEqual(scan(ascii, text, { apart, wide: lineChecker(any) }), scan(any, text), pattern);
  }
});

test('nested classes, class set operations and \\U escapes match what ripgrep matches', () => {
  // Every character of the line, then those each class matches (ripgrep 13's answers).
  const line = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-&~[]\u00e9\u00df\u017f\u212a\u0391\u0392\u03b1\u03b2\u{1F600}\u{1F601}';
  const cases = [
    ['[a-z&&[^aeiou]]', 'bcdfghjklmnpqrstvwxyz'],
    ['[a-z--[aeiou]]', 'bcdfghjklmnpqrstvwxyz'],
    ['[a-z~~[c-y]]', 'abz'],
    ['[a[bc]]', 'abc'],
    ['[^a-y[A-Y]\\W]', 'zZ0123456789_\u00e9\u00df\u017f\u212a\u0391\u0392\u03b1\u03b2'],
    ['[[^a]&&[a-d]]', 'bcd'],
    ['[a-c[x-z]&&[b-y]]', 'bcxy'],
    ['[a--b--c]', 'a'],
    ['[0-9--4-6]', '0123789'],
    ['(?i)[a-z--b]', 'acdefghijklmnopqrstuvwxyzACDEFGHIJKLMNOPQRSTUVWXYZ\u017f\u212a'],
    ['(?i)[[:upper:]--[k]]', 'abcdefghijlmnopqrstuvwxyzABCDEFGHIJLMNOPQRSTUVWXYZ\u017f'],
    ['[\\w&&\\d]', '0123456789'],
    ['[\\p{Greek}&&\\p{Lu}]', '\u0391\u0392'],
    ['[\\pL--\\p{Greek}&&\\p{Uppercase}]', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ\u212a'],
    ['[a~~]', 'a'],
    ['\\U0001F600', '\u{1F600}'],
    ['[\\U0001F600-\\U{1F601}]', '\u{1F600}\u{1F601}'],
  ];
  for (const [pattern, expected] of cases) {
    const { any, ascii, asciiSafe } = compileExpressions(pattern, false);
    const matched = (regex, chars) => chars.filter((char) => new RegExp(regex.source, regex.flags.replace('g', '')).test(char)).join('');
    const chars = [...line];
    assert.strictEqual(matched(any, chars), expected, pattern);
    const asciiChars = chars.filter((char) => char < '\x80');
    if (asciiSafe) assert.strictEqual(matched(ascii, asciiChars), matched(any, asciiChars), `${pattern} (ASCII)`);
  }
});

test('forms that are not taken are refused, each by name', () => {
  const cases = [
    ['(a)\\1', 'backreferences (\\1) are not supported'],
    ['(?<n>a)\\k<n>', 'backreferences (\\k<...>) are not supported'],
    ['foo(?=bar)', 'look-around (=) is not supported'],
    ['foo(?!bar)', 'look-around (!) is not supported'],
    ['(?<=a)b', 'look-around (<=) is not supported'],
    ['(?<!a)b', 'look-around (<!) is not supported'],
    ['a(?Z)b', 'an unknown flag Z in (?Z)'],
    ['a(?)b', 'an empty flag group (?)'],
    ['a)', 'an unopened group )'],
    ['a**', 'a repetition with nothing to repeat'],
    ['(?x)[ ]bar', 'an unclosed character class'],
    ['\\q', 'unknown escape \\q'],
    ['[[:nope:]]', 'unknown POSIX class [:nope:]'],
    ['[a&&b]', 'a class set operation that leaves no character'],
    ['[a-c--[a-c]]', 'a class set operation that leaves no character'],
    ['[a[b&&c]]', 'a class set operation that leaves no character'],
    ['\\U0001F60', 'a bad \\U escape'],
    ['\\U00110000', 'a bad \\U escape'],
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
