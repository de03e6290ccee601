'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { WordTable } = require('../../rank/word-table');

// A saved array as the table reads one left on disk: read(start, end), length, close().
const onDisk = (array) => ({ length: array.length, read: (start, end) => array.slice(start, end), close() {} });

const WORDS = Array.from({ length: 100_000 }, (_, i) => `w${i.toString(36)}_${i % 7}`);

const add = (table, word, value) => table.add(word, 0, word.length, WordTable.hash(word, 0, word.length), value);
const find = (table, word, text = ` ${word}.`) => table.find(text, 1, 1 + word.length, WordTable.hash(word, 0, word.length));

test('words are found by their spelling in a longer text, through the table growing and a save', () => {
  const table = new WordTable(4);
  WORDS.forEach((word, i) => add(table, word, i));
  for (const i of [0, 1, 4_095, 65_537, 99_999]) assert.strictEqual(find(table, WORDS[i]), i);
  // Same hash bucket, other spelling; a prefix; a longer word.
  assert.strictEqual(find(table, 'w0_1'), -1);
  assert.strictEqual(find(table, 'w1_'), -1);
  assert.strictEqual(find(table, `${WORDS[5]}x`), -1);

  const snapshot = table.snapshot();
  const saved = WordTable.restore({ slots: onDisk(snapshot.slots), entries: onDisk(snapshot.entries), chars: onDisk(snapshot.chars) });
  assert.strictEqual(saved.size, WORDS.length);
  for (const i of [0, 77, 99_999]) assert.strictEqual(find(saved, WORDS[i]), i);
  assert.strictEqual(find(saved, 'nowhere'), -1);

  // An addition brings the table into memory: the old words keep their values.
  add(saved, 'fresh', -7);
  assert.strictEqual(find(saved, 'fresh'), -7);
  WORDS.forEach((word, i) => assert.strictEqual(find(saved, word), i));
});

test('room made before or between additions keeps every word, and a reserved table grows no more', () => {
  const table = new WordTable(4);
  WORDS.slice(0, 1_000).forEach((word, i) => add(table, word, i));
  // Made after some words are in: they are placed again in the larger table.
  table.reserve(WORDS.length);
  const capacity = table.capacity;
  assert.ok(capacity >= 2 * WORDS.length);
  WORDS.slice(1_000).forEach((word, i) => add(table, word, 1_000 + i));
  assert.strictEqual(table.capacity, capacity);
  WORDS.forEach((word, i) => assert.strictEqual(find(table, word), i));
  assert.strictEqual(find(table, 'w0_1'), -1);
  // Less room than it has already changes nothing.
  table.reserve(10);
  assert.strictEqual(table.capacity, capacity);
  assert.strictEqual(find(table, WORDS[99_999]), 99_999);
});
