'use strict';
// The vector scans of a text's bytes say what the engine and a count say, from every place:
// where a sieve first matches (at the text's very end too), and how many line feeds lie
// between two offsets.
const assert = require('node:assert');
const { test } = require('node:test');
const { execFileSync } = require('node:child_process');
const path = require('node:path');

const { ByteScan, literalRun, runOf } = require('../../grep/byte-scan');
const { requiredSieve } = require('../../grep/literals');
const { compileExpressions } = require('../../grep/pattern');

const TEXTS = [
  'x MAX_1\nIRQ_2 ABCD_ ABCDE_12 ab_1 CONFIG_X86_64 and the rest\nDEFINE_9',
  `${'lower case words only, '.repeat(5)}\n\n\nUPPER_CASE_WORDS_7 at last: ABCD_1`,
  'ABCD_1',
  'ABC_1',
  '',
];

test('a sieve found in the bytes is where the engine finds it, from every place', () => {
  const byteScan = new ByteScan();
  for (const pattern of ['[A-Z]{4,}_[0-9]+', '[a-z]+_\\d', '\\s[A-Z]+_\\d{2}x?', '[[:upper:]]{2}S_[0-9]']) {
    const sieve = requiredSieve(compileExpressions(pattern, false).exactSource);
    const run = runOf(sieve.pieces, sieve.regex.flags);
    for (const text of TEXTS) {
      byteScan.load(text);
      for (let from = 0; from <= text.length; from++) {
        sieve.regex.lastIndex = from;
        const expected = sieve.regex.exec(text)?.index ?? -1;
        assert.strictEqual(byteScan.findRun(run, from), expected, `${sieve.regex} in ${JSON.stringify(text)} from ${from}`);
      }
    }
  }
});

test('a literal found in the bytes is where indexOf finds it, from every place', () => {
  const byteScan = new ByteScan();
  // One character, and one that no ASCII text holds.
  for (const literal of ['x', '\u00e9', '_1', 'ABCD_', 'and the rest', 'a(b)[c]{d}.*+?^$|\\/-', 'rest\nDEF']) {
    const run = literalRun(literal);
    for (const text of [...TEXTS, `x a(b)[c]{d}.*+?^$|\\/- and the rest`]) {
      byteScan.load(text);
      for (let from = 0; from <= text.length; from++) assert.strictEqual(byteScan.findRun(run, from), text.indexOf(literal, from), `${JSON.stringify(literal)} in ${JSON.stringify(text)} from ${from}`);
    }
  }
});

test('the line feeds counted in the bytes, between every two places', () => {
  const byteScan = new ByteScan();
  const text = `a\nbb\n\n${'c'.repeat(20)}\n\n\n${'d'.repeat(17)}\n\ne\n`;
  byteScan.load(text);
  for (let from = 0; from <= text.length; from++) {
    for (let to = from; to <= text.length; to++) {
      assert.strictEqual(byteScan.lineFeeds(from, to), text.slice(from, to).split('\n').length - 1, `[${from}, ${to})`);
    }
  }
});

test('the committed binary is what its text assembles to', () => {
  execFileSync(process.execPath, [path.join(__dirname, '../../../tools/build-wasm.js'), '--check'], { stdio: 'pipe' });
});
