'use strict';
const assert = require('node:assert');
const { test } = require('node:test');

const { RankIndex } = require('../rank-index');
const { tokenize } = require('../tokenize');

function search(ix, query, k = 10, accept = () => true) {
  const terms = [...new Set(tokenize(query))];
  const s = ix.stats(terms);
  const global = { count: s.count, avgLength: s.totalLength / s.count, df: s.df };
  return ix.rank({ query, terms, global, k, accept }).map(({ id, score }) => ({ ...ix.chunks[id], score }));
}

test('BM25: more occurrences in a shorter chunk rank higher; rare terms weigh more', () => {
  const ix = new RankIndex();
  ix.addFile('a.txt', 'token token token\n');
  ix.addFile('b.txt', 'token other words that make this chunk much longer than the first one\n');
  ix.addFile('c.txt', 'nothing relevant\n');
  assert.deepStrictEqual(search(ix, 'token').map((r) => r.path), ['a.txt', 'b.txt']);
  assert.deepStrictEqual(search(ix, 'token longer').map((r) => r.path)[0], 'b.txt');
});

test('a symbol named by the query comes first, ties go by path and line', () => {
  const ix = new RankIndex();
  ix.addFile('z.js', 'function fetchUser() {\n  return loadUser();\n}\n');
  ix.addFile('y.js', 'function loadUser() {\n  return 1;\n}\n');
  assert.strictEqual(search(ix, 'loadUser')[0].name, 'loadUser');
  assert.strictEqual(search(ix, 'load user')[0].name, 'loadUser');
  const tie = new RankIndex();
  tie.addFile('b.txt', 'same\n');
  tie.addFile('a.txt', 'same\n');
  assert.deepStrictEqual(search(tie, 'same').map((r) => r.path), ['a.txt', 'b.txt']);
});

test('a changed file no longer counts with its old text', () => {
  const ix = new RankIndex();
  ix.addFile('a.txt', 'alpha\n');
  ix.addFile('b.txt', 'alpha beta\n');
  ix.addFile('a.txt', 'gamma\n', 'alpha\n');
  assert.deepStrictEqual(search(ix, 'alpha').map((r) => r.path), ['b.txt']);
  assert.deepStrictEqual(ix.stats(['alpha', 'gamma']), { count: 2, totalLength: 3, df: [1, 1] });
  ix.removeFile('b.txt', 'alpha beta\n');
  assert.deepStrictEqual(search(ix, 'alpha'), []);
});

test('the filter and k', () => {
  const ix = new RankIndex();
  ix.addFile('s.py', 'class Auth:\n    def auth(self):\n        pass\n');
  assert.deepStrictEqual(search(ix, 'auth', 10, (c) => c.kind === 'method').map((r) => r.kind), ['method']);
  assert.strictEqual(search(ix, 'auth', 1).length, 1);
});
