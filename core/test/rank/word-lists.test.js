'use strict';
// The word lists under rank/words/: each as the ranking reads it. A word is looked up
// lower-cased, so an entry with a capital, a space or a repeat would never be met, or met twice.
const assert = require('node:assert');
const { test } = require('node:test');

const LISTS = require('../../rank/word-lists');

const WORD = /^[a-z]+$/;
const isWordList = (list) => Array.isArray(list) && list.length > 0 && list.every((word) => WORD.test(word)) && new Set(list).size === list.length;

test('every list is of distinct lower-case words, and no word is listed for itself', () => {
  for (const name of ['STOP_WORDS', 'QUESTION_WORDS', 'CONNECTORS']) assert.ok(isWordList(LISTS[name]), name);
  for (const name of ['SHORTENINGS', 'SYNONYMS', 'PAIR_SHORTENINGS']) {
    for (const [key, words] of Object.entries(LISTS[name])) {
      const parts = key.split(' ');
      assert.ok(parts.length === (name === 'PAIR_SHORTENINGS' ? 2 : 1) && parts.every((part) => WORD.test(part)), `${name}: "${key}"`);
      assert.ok(isWordList(words), `${name}: ${key}`);
      assert.ok(!words.includes(key), `${name}: ${key} is listed for itself`);
    }
  }
  for (const [form, base] of Object.entries(LISTS.IRREGULAR_FORMS)) {
    assert.ok(WORD.test(form) && WORD.test(base) && form !== base, `${form}: ${base}`);
    // A base form is the one code names things by: never itself an irregular form.
    assert.ok(!(base in LISTS.IRREGULAR_FORMS), `${form}: ${base}`);
  }
});

test('a shortening is shorter than what it shortens; every connector is a stop word', () => {
  for (const [word, shortenings] of Object.entries(LISTS.SHORTENINGS)) for (const short of shortenings) assert.ok(short.length < word.length, `${word}: ${short}`);
  for (const [pair, shortenings] of Object.entries(LISTS.PAIR_SHORTENINGS)) for (const short of shortenings) assert.ok(short.length < pair.length - 1, `${pair}: ${short}`);
  // A keyword query leaves its connectors out of a name's words as it does its stop words.
  const stop = new Set(LISTS.STOP_WORDS);
  for (const word of LISTS.CONNECTORS) assert.ok(stop.has(word), word);
});
