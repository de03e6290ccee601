'use strict';
// The literal, sieve and trigram filters never pass over a line or file that holds a match: a
// table of patterns, each checked against a full scan of texts made to tempt it.
const assert = require('node:assert');
const { test } = require('node:test');

const { literalRuns, requiredLiterals, requiredSieve } = require('../../grep/literals');
const { signatureOf, trigramFilter } = require('../../grep/trigrams');
const { LineScanner, lineChecker } = require('../../grep/lines');
const { ByteScan, MAX_RUN, literalRun, runOf } = require('../../grep/byte-scan');
const { compileExpressions } = require('../../grep/pattern');

const TEXTS = [
  'EXPORT_SYMBOL_GPL(kvm_init);\nspin_lock_irqsave(&l, f);\n',
  'mutex_lock_interruptible(&m)\nfoo = bar;\nfoobar\n',
  'abbbcde\nabde\nacde\nab\n',
  'ERROR_CODE_12 and CONFIG_X86_64\n',
  'x.y(z)\na+b*c?\n[brackets] {braces}\n\\backslash\\\n',
  'cookie Cookie COOKIE\nthe cookies are here\n',
  'caf\u00e9 na\u00efve \u{1F600} smile\n',
  'func main() {}\nfunc  helper() {}\n',
  'aA\nAa\n',
  '',
  '\n\n\n',
  'tabcc tabc\n',
  '\u263a smile\n',
  'the \u212Aelvin scale, \u017Fpin_lock, CAF\u00c9\n',
  'IRQ_1 and ABCD_\nEF_2 ABCDE_12 x_9y ab_12x\nMAX_\u0661 \u00c9T\u00c9S_5 size-1 SIZE-12\n',
  // A sieve's first match crosses a line end ("q\nz"); the line after it holds the match.
  'aq\nzx\nq zx\n',
  `${'abcdefgh_'.repeat(8)}1 and ${'abcdefgh_'.repeat(7)}1\n`,
  // Long enough that its signature is folded to size.
  `${'filler text of no interest\n'.repeat(400)}func main() { foo(); bar() }\nCookie\n`,
];

const PATTERNS = [
  ['EXPORT_SYMBOL_GPL', false],
  ['spin_lock_irqsave|mutex_lock_interruptible', false],
  ['[A-Z]{4,}_[0-9]+', false],
  ['\\w+_irqsave\\(', false],
  ['foo.*bar', false],
  ['ab+cde', false],
  ['abc?de', false],
  ['ab{0}cde', false],
  ['tabc{2}', false],
  ['(foo|bar)baz', false],
  ['(?:foo|ab)bar', false],
  ['abc|d', false],
  ['\\bcookie\\b', false],
  ['(?i)COOKIE', false],
  ['cookies?', false],
  ['func\\s+main', false],
  ['x\\.y\\(z\\)', false],
  ['a\\+b\\*c\\?', false],
  ['\\[brackets\\]', false],
  ['\\\\backslash', false],
  ['caf\u00e9', false],
  ['\\u{1F600} smile', false],
  ['\\x{263a} sm', false],
  ['[[:upper:]]rror', false],
  ['\\x41a', false],
  ['na\\u00efve', false],
  ['^$', false],
  ['x*', false],
  ['.', false],
  ['[\\]]brackets', false],
  ['a.b(', true],
  ['x.y(z)', true],
  ['{braces}', true],
  ['ab', true],
  ['(?i)kelvin', false],
  ['(?i)kelvin\\p{L}*', false],
  ['(?i)spin_lock', false],
  ['(?i)caf\u00e9', false],
  ['(?i)func main|cookie', false],
  ['[a-z]+_[0-9]{2}x', false],
  ['\\p{Lu}{3,}_\\d', false],
  ['[[:upper:]]{2}S_[0-9]', false],
  ['E[A-Z]*_\\d+', false],
  ['[A-Z]+-[0-9]+', false],
  ['x[0-9]?_', false],
  ['q\\s[a-z]+x', false],
  // A sieve longer than the byte scan's tables hold: it scans for the sieve's first pieces.
  [`${'[a-z]{8}_'.repeat(8)}\\d`, false],
];

// The [line, column] of every matching line, found by the expression over the whole text, or
// by looking for the literals first when they are given.
function scan(regex, text, literals, sieve = null, bytes = null) {
  const scanner = new LineScanner(regex, lineChecker(regex), text, { literals, sieve: sieve?.regex ?? null, bytes });
  const found = [];
  while (scanner.next()) found.push([scanner.line, scanner.column]);
  return found;
}

// Each ASCII text of the table led by `lead` characters and a line feed, loaded into
// `byteScan` after a longer text was (whose bytes then lie past its end).
function* shiftedAscii(byteScan) {
  for (const text of TEXTS) {
    if (!/^[\x00-\x7f]*$/.test(text)) continue;
    for (const lead of [0, 1, 2, 5, 8, 13, 15, 16, 17, 31]) {
      const shifted = `${'.'.repeat(lead)}\n${text}`;
      byteScan.load(`${shifted}${'ABCD_1 '.repeat(20)}`);
      byteScan.load(shifted);
      yield shifted;
    }
  }
}

test('looking for the literals first finds every line that a full scan finds, in the text or the one in its bytes', () => {
  const byteScan = new ByteScan();
  let filtered = 0;
  let single = 0;
  for (const [pattern, fixed] of PATTERNS) {
    const { any: regex, literals: source } = compileExpressions(pattern, fixed);
    const literals = requiredLiterals(source);
    if (literals === null) continue;
    filtered++;
    for (const text of TEXTS) {
      assert.deepStrictEqual(scan(regex, text, literals), scan(regex, text, null), `${pattern} in ${JSON.stringify(text)} with ${JSON.stringify(literals)}`);
    }
    if (literals.length !== 1) continue;
    single++;
    const bytes = { scan: byteScan, run: literalRun(literals[0]) };
    for (const text of shiftedAscii(byteScan)) {
      assert.deepStrictEqual(scan(regex, text, literals, null, bytes), scan(regex, text, null), `${pattern} in ${JSON.stringify(text)}, its bytes`);
    }
  }
  assert.ok(filtered >= 20, `only ${filtered} patterns were filtered at all`);
  assert.ok(single >= 15, `only ${single} patterns had one literal`);
});

test('looking for the sieve first finds every line that a full scan finds, in the text or in its bytes', () => {
  const byteScan = new ByteScan();
  let sieved = 0;
  let long = 0;
  for (const [pattern, fixed] of PATTERNS) {
    const { any: regex, exactSource } = compileExpressions(pattern, fixed);
    const sieve = exactSource === null ? null : requiredSieve(exactSource);
    if (sieve === null) continue;
    sieved++;
    const run = runOf(sieve.pieces, sieve.regex.flags);
    if (sieve.pieces.length > MAX_RUN) long++;
    for (const text of TEXTS) {
      const expected = scan(regex, text, null);
      assert.deepStrictEqual(scan(regex, text, null, sieve), expected, `${pattern} in ${JSON.stringify(text)} with ${sieve.regex}`);
    }
    // The byte scan tests sixteen places at a time: each match at every place of a block.
    for (const text of shiftedAscii(byteScan)) {
      assert.deepStrictEqual(scan(regex, text, null, sieve, { scan: byteScan, run }), scan(regex, text, null), `${pattern} in ${JSON.stringify(text)}, its bytes`);
    }
  }
  assert.ok(sieved >= 10, `only ${sieved} patterns had a sieve`);
  assert.strictEqual(long, 1);
});

test('the sieves found', () => {
  const cases = [
    ['[A-Z]{4,}_[0-9]+', '[\\u0041-\\u005A][\\u0041-\\u005A][\\u0041-\\u005A][\\u0041-\\u005A]_[\\u0030-\\u0039]'],
    // Repeated exactly twice: the run goes on through it.
    ['[a-z]+_[0-9]{2}x', '[\\u0061-\\u007A]_[\\u0030-\\u0039][\\u0030-\\u0039]x'],
    ['x{2,}y{12}z', 'xxyyyyyyyy'], // at most eight copies of one piece, and then the run ends
    ['x[0-9]?_', null], // an optional piece breaks the run, and "x" alone is no sieve
    ['abc|d', null], // alternatives
    ['(?i)cookie', null], // classes only: no literal to lead the engine
    ['ab', null], // the whole expression
  ];
  for (const [pattern, expected] of cases) assert.strictEqual(requiredSieve(compileExpressions(pattern, false).exactSource)?.regex.source ?? null, expected, pattern);
});

test('the trigram filter passes every file that holds a matching line', () => {
  let ruledOut = 0;
  for (const [pattern, fixed] of PATTERNS) {
    const { any: regex, literals } = compileExpressions(pattern, fixed);
    const mayMatch = trigramFilter(literalRuns(literals));
    if (mayMatch === null) continue;
    for (const text of TEXTS) {
      const passes = mayMatch(signatureOf(text).bits);
      if (scan(regex, text, null).length > 0) assert.ok(passes, `${pattern} in ${JSON.stringify(text.slice(-60))}`);
      else ruledOut += passes ? 0 : 1;
    }
  }
  // It does rule files out: most of the texts hold no match for most patterns.
  assert.ok(ruledOut >= 200, `only ${ruledOut} texts were ruled out`);
});

test('the literals found', () => {
  const cases = [
    ['EXPORT_SYMBOL_GPL', ['EXPORT_SYMBOL_GPL']],
    ['spin_lock_irqsave|mutex_lock_interruptible', ['spin_lock_irqsave', 'mutex_lock_interruptible']],
    ['\\w+_irqsave\\(', ['_irqsave(']],
    ['foo.*bar', ['foo']],
    ['ab+cde', ['cde']],
    ['\\x41bcd', ['Abcd']],
    ['[A-Z]{4,}_[0-9]+', null],
    ['abc|d', null],
    ['(?i)cookie', null],
  ];
  for (const [pattern, expected] of cases) assert.deepStrictEqual(requiredLiterals(compileExpressions(pattern, false).literals), expected, pattern);
});
