'use strict';
const assert = require('node:assert');
const { test } = require('node:test');

const { splitWord } = require('../../rank/tokenize');
const { Vocabulary } = require('../../rank/vocabulary');

test("a file's words become the terms a query's words become, parts met before included", () => {
  const words = ['parseHTTPRequest2', 'HTTPServer', 'httpServer', '__init__', '_x', 'x86_64', 'a-b__c', 'ABc', 'aB', 'my-kebab-case'];
  // Past fifteen terms a word's are cut: the whole and fourteen of its parts.
  words.push('one_two_three_four_five_six_seven_eight_nine_ten_eleven_twelve_thirteen_fourteen_fifteen_sixteen');
  const vocabulary = new Vocabulary();
  // Twice, so that the second time every part is one met before.
  vocabulary.tokenizeFile(`${words.join(' ')}\n${words.join(' ')}`);
  const expected = words.flatMap((word) => splitWord(word).slice(0, 15));
  const termOf = new Map();
  for (const term of expected) termOf.set(vocabulary.idOf(term), term);
  const tokens = [...vocabulary.tokens.view()].map((id) => termOf.get(id));
  assert.deepStrictEqual(tokens, [...expected, ...expected]);
});

test('characters past ASCII end words wherever they stand, those past Latin-1 included', () => {
  // Ł (U+0141) and š (U+0161) end in the bytes of "A" and "a"; ä (U+00E4) is a byte past ASCII.
  const vocabulary = new Vocabulary();
  const lines = ['fooŁbar zzzšyyy', 'käse_x über-all', 'Ł', 'end'];
  vocabulary.tokenizeFile(lines.join('\n'));
  const words = ['foo', 'bar', 'zzz', 'yyy', 'k', 'se_x', 'ber-all', 'end'];
  const expected = words.flatMap((word) => splitWord(word));
  const termOf = new Map(expected.map((term) => [vocabulary.idOf(term), term]));
  assert.deepStrictEqual([...vocabulary.tokens.view()].map((id) => termOf.get(id)), expected);
  assert.strictEqual(vocabulary.idOf('fooabar'), -1);
  assert.strictEqual(vocabulary.idOf('zzzayyy'), -1);
  // Each line's first token (k is too short to count; the third line holds none), then the count.
  assert.deepStrictEqual([...vocabulary.lineFirst.view()], [0, 4, 9, 9, 10]);
});

test('a table of spellings that starts over when full gives every word the terms it gave before', () => {
  const words = ['parseHTTPRequest2', 'HTTPServer', 'httpServer', 'x86_64', 'a-b__c', 'my-kebab-case', 'readFile', 'read_file', 'ReadFile'];
  const files = [words.join(' '), `${[...words].reverse().join(' ')}\n${words.join(' ')}`];
  const expected = files.map((text) => text.split(/\s+/).flatMap((word) => splitWord(word)));
  const bounded = new Vocabulary({ maxSpellings: 4 });
  files.forEach((text, i) => {
    bounded.tokenizeFile(text);
    assert.deepStrictEqual([...bounded.tokens.view()], expected[i].map((term) => bounded.idOf(term)));
    assert.ok(bounded.words.size <= 4);
  });
});
