'use strict';
// The linear-time engine: it finds what V8 finds, and it runs the expressions that V8 cannot
// run in bounded time, over small texts, at once.
const assert = require('node:assert');
const { test } = require('node:test');

const { LineDfa } = require('../../grep/linear/dfa');
const { LinearRegex } = require('../../grep/linear/linear-regex');
const { compile } = require('../../grep/linear/program');
const { parse } = require('../../grep/linear/syntax');
const { backtracksSafely } = require('../../grep/linear/backtracking');
const { LineScanner, lineChecker } = require('../../grep/lines');
const { compileExpressions } = require('../../grep/pattern');

const LINES = ['foo bar', 'aaaaaaaaaaaa!', 'x', '', 'Straße', '😀 emoji', 'a\tb', 'foo_bar(', 'deadBEEF', 'cookie monster',
  'ab\u00e9c', 'ééé', '  spin_lock_irqsave(x)', 'struct file_operations my_fops', 'ABCD_123', '_', 'ſ K', 'a\rb', '\ud800 lone'];
const PATTERNS = ['a', '^$', 'x*', '(\\w+)+$', '(\\w+\\s?)+$', '\\pL+', '\\bfoo\\b', '(?i)deadbeef', '(?i)\\bcookie\\b',
  '[A-Z]{4,}_[0-9]+', '\\w+_irqsave\\(', 'struct\\s+file_operations\\s+\\w+_fops', '(?i:spin)_lock_irq(save|restore)\\b', '.',
  'é', '\\w+', '(?i)straße', 'a|b|^', '\\Bo', 'o\\B', '(a|ab)(c|bcd)?', 'a+?', '\\p{Lu}', '[^a-z]+$', '\\S+\\s\\S+', 'x{0}',
  '(?:)', '(?i)k', '(?i)s', '.*a.*b', 'a{2,3}?', '(?U)a+', '[[:punct:]]+', '\\x{1F600}', '(?i)[a-c]+', '(a*)*b', '\\D\\W'];

// A line's matches as V8 and as the engine find them: the first one's index, and all of them
// highlighted.
function both(regex, line) {
  const check = lineChecker(regex);
  const linear = new LinearRegex(check.regex.source, check.regex.flags);
  const global = new RegExp(regex.source, regex.flags.replace('m', '') + (regex.flags.includes('s') ? '' : 's'));
  const mark = (found) => `<${found}>`;
  return [
    [check.regex.exec(line)?.index ?? -1, line.replace(global, mark), linear.test(line, 0, line.length)],
    [linear.exec(line)?.index ?? -1, line.replace(linear, mark), (linear.exec(line)?.index ?? -1) !== -1],
  ];
}

test('the engine finds the matches that V8 finds, in both expressions of each pattern', () => {
  for (const pattern of PATTERNS) {
    const { ascii, any } = compileExpressions(pattern, false);
    for (const regex of [ascii, any]) {
      for (const line of LINES) {
        const [v8, linear] = both(regex, line);
        assert.deepStrictEqual(linear, [v8[0], v8[1], v8[0] !== -1], `${pattern} (${regex === ascii ? 'ascii' : 'exact'}) in ${JSON.stringify(line)}`);
        assert.strictEqual(v8[2], v8[0] !== -1, `${pattern}: the automaton's answer in ${JSON.stringify(line)}`);
      }
    }
  }
});

test('expressions that backtrack without end go to the engine, the others stay on V8', () => {
  const cases = [
    // [pattern, left to V8]
    ['EXPORT_SYMBOL_GPL', true],
    ['[A-Z]{4,}_[0-9]+', true],
    ['\\w+_irqsave\\(', true],
    ['struct\\s+file_operations\\s+\\w+_fops', true],
    ['(?i:spin)_lock_irq(save|restore)\\b', true],
    ['foo.*bar', true],
    ['\\pL+', true],
    ['(\\w+)+$', false],
    ['(\\w+\\s?)+$', false],
    ['\\w*\\w*x', false],
    ['.*a.*b', false],
    ['(a|aa)+$', false],
    ['a?a?a?a?a?a?a?aaaaaaa', false],
    // Each length the first "a*" gives back, the second scans again.
    ['a*a*b', false],
    ['\\w+\\s*\\w+\\(', false],
  ];
  for (const [pattern, safe] of cases) {
    for (const regex of Object.values(compileExpressions(pattern, false)).filter((value) => value instanceof RegExp)) {
      assert.strictEqual(backtracksSafely(parse(regex.source, regex.flags)), safe, pattern);
      assert.strictEqual(lineChecker(regex).safe, safe, pattern);
    }
  }
});

test('patterns that backtrack exponentially find their lines at once', () => {
  const line = `${'word '.repeat(12)}x;`;
  const text = `${'a'.repeat(40)}!\n${line}\nend\n${'é'.repeat(30)}!\n`;
  const cases = [
    // [pattern, [line, column] of each matching line]
    ['(\\w+)+$', [[3, 1]]],
    ['(\\w+\\s?)+$', [[3, 1]]],
    ['(\\w+\\s?)+;', [[2, 1]]],
    ['(a|aa)+$', []],
    ['(?:é+)+$', []],
    ['\\b(\\w+\\s?)+$', [[3, 1]]],
    ['(x+x+)+y', []],
  ];
  for (const [pattern, expected] of cases) {
    const regex = compileExpressions(pattern, false).any;
    const scanner = new LineScanner(regex, lineChecker(regex), text);
    const found = [];
    while (scanner.next()) found.push([scanner.line, scanner.column]);
    assert.deepStrictEqual(found, expected, pattern);
  }
});

test('the automaton keeps a bounded number of states, whatever the line', () => {
  // Telling where the 13th character from the end is an "a" takes 2^13 states: more than the
  // automaton keeps, so it starts again empty as it goes, and still answers right.
  const source = '(?:a|b)*a(?:a|b){12}c';
  const dfa = new LineDfa(compile(parse(source, 's')));
  let seed = 7;
  let line = '';
  for (let i = 0; i < 200_000; i++) {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    line += seed & 0x10000 ? 'a' : 'b';
  }
  for (const tail of ['c', 'bc']) {
    const text = line + tail;
    // The only "c" is the last character: a match needs an "a" 13 before it.
    const expected = text[text.length - 14] === 'a';
    assert.strictEqual(dfa.test(text, 0, text.length), expected);
    assert.ok(dfa.states.length <= 2000, `${dfa.states.length} states`);
  }
});

test('a line past the length the backtracking engine takes is matched by the engine, Unicode classes included', () => {
  const line = 'é'.repeat(50_000);
  const cases = [
    // [pattern, [line, column] of each matching line]
    ['\\pL+', [[1, 1]]],
    ['\\p{Lu}', []],
    ['\\w+', [[1, 1]]],
    ['(needle|alpha|beta)$', []],
    // Unicode's \b looks around: on the automaton in a line without surrogates.
    ['\u00e9\\b', [[1, 50_000]]],
    ['\\b\\w+\\(', []],
    ['\\B\u00e9', [[1, 2]]],
  ];
  for (const [pattern, expected] of cases) {
    const regex = compileExpressions(pattern, false).any;
    const check = lineChecker(regex);
    assert.ok(check.linear instanceof LinearRegex, pattern);
    const scanner = new LineScanner(regex, check, line, { apart: Int32Array.of(0, line.length, 1) });
    const found = [];
    while (scanner.next()) found.push([scanner.line, scanner.column]);
    assert.deepStrictEqual(found, expected, pattern);
  }
});

test('the matches of a long line are highlighted by the engine that found them', () => {
  const { compileSearch, grepPage } = require('../../grep/page');
  const { signatureOf } = require('../../grep/trigrams');
  // On the backtracking engine, finding every match of "\w+\(" in this line takes minutes.
  const text = `${'y'.repeat(300_000)} foo( bar(\n`;
  const search = compileSearch({ pattern: '\\w+\\(', fixedString: false, globs: [], contextLines: 0, format: 'text', color: true });
  const page = grepPage([{ path: 'long.txt', text, signature: signatureOf(text) }], search, null, { budget: 1 << 20, limit: Infinity });
  const shown = Buffer.from(page.bytes).toString();
  const marked = [...shown.matchAll(/\x1b\[[0-9;]*m([^\x1b]+)\x1b\[0m/g)].map((found) => found[1]);
  assert.deepStrictEqual(marked.slice(-2), ['foo(', 'bar(']);
});
