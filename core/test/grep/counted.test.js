'use strict';
// Counts written out: the same matches as the count, and only where a count of one character
// can be written out.
const assert = require('node:assert');
const { test } = require('node:test');

const { unrollCounts } = require('../../grep/counted');

const TEXTS = ['AB_1 ABCD_12 ABCDEFG_123x', 'aaaaaaab aab ab b', '0x1 0x12 0x123 0x1234 0x12345', 'x{2}y xx{ {3}', 'a.b\\c\\\\d  \t\n\n  e'];

test('a count written out finds the same matches as the count', () => {
  const patterns = [
    '[A-Z]{4,}_[0-9]+',
    '[A-Z]{2,3}',
    '[A-Z]{2,3}?',
    'a{2,}',
    'a{2,}?b',
    'a{1,3}?',
    'a{3}b',
    '0x[0-9a-f]{2,4}\\b',
    '\\d{2}',
    '\\\\{2}',
    '\\s{2,}',
    '.{2}b',
    '(?:a{2}|b)',
    '(a){2}',
  ];
  for (const pattern of patterns) {
    const unrolled = new RegExp(unrollCounts(pattern), 'g');
    const counted = new RegExp(pattern, 'g');
    for (const text of TEXTS) {
      const spans = (regex) => [...text.matchAll(regex)].map((m) => [m.index, m[0]]);
      assert.deepStrictEqual(spans(unrolled), spans(counted), `${pattern} (${unrolled.source}) in ${JSON.stringify(text)}`);
    }
  }
});

test('what is written out and what is left', () => {
  const cases = [
    ['[A-Z]{4,}_[0-9]+', '[A-Z][A-Z][A-Z][A-Z]+_[0-9]+'],
    ['\\d{2}x', '\\d\\dx'],
    ['a{2,}?', 'aa+?'],
    ['a{1,3}', 'a(?:a(?:a)?)?'],
    ['a{1,3}?', 'a(?:a(?:a)??)??'],
    ['[a{2}]{2}', '[a{2}][a{2}]'], // a class is one piece, whatever it holds
    ['(?<n>a{2})', '(?<n>aa)'],
    ['(ab){2}', '(ab){2}'], // a group is not one character
    ['\\1{2}', '\\1{2}'],
    ['a{0,2}', 'a{0,2}'],
    ['a{3,2}', 'a{3,2}'], // an error the engine reports
    ['a{2}{3}', 'a{2}{3}'],
    ['a{,3}', 'a{,3}'], // braces read as themselves
    ['{2}', '{2}'],
    ['x{65}', 'x{65}'], // too many copies
  ];
  for (const [pattern, expected] of cases) assert.strictEqual(unrollCounts(pattern), expected, pattern);
});
