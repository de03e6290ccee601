'use strict';
const assert = require('node:assert');
const { test } = require('node:test');

const { parseQueryString } = require('../../http/request');
const { readSearchParams } = require('../../http/search-params');

const read = (query) => readSearchParams(parseQueryString(query));

test('defaults', () => {
  const search = read('q=x');
  assert.strictEqual(search.mode, 'auto');
  assert.strictEqual(search.k, 10);
  assert.strictEqual(search.format, 'text');
  assert.strictEqual(search.color, true);
  assert.strictEqual(search.decorate, true);
  assert.strictEqual(search.maxMatches, undefined);
  assert.strictEqual(search.contextLines, 0);
  assert.deepStrictEqual(search.globs, []);
  assert.strictEqual(search.explain, false);
  assert.strictEqual(read('q=x&explain=true').explain, true);
});

test('every bad parameter is a bad request that says what is wrong', () => {
  const cases = [
    ['k=1', /parameter q is missing or empty/],
    ['q=', /parameter q is missing or empty/],
    ['q=x&format=xml', /format must be text or json, not "xml"/],
    ['q=x&mode=fuzzy', /unknown mode "fuzzy"; known modes: auto, lexical, semantic, hybrid, pattern, grep/],
    ['q=x&k=0', /k must be a whole number of at least 1, not "0"/],
    ['q=x&k=-1', /k must be a whole number/],
    ['q=x&maxMatches=1e3', /maxMatches must be a whole number/],
    ['q=x&contextLines=99999999999', /contextLines must be a whole number/],
    ['q=x&color=no', /color must be true or false, not "no"/],
    ['q=x&explain=yes', /explain must be true or false, not "yes"/],
    ['q=x&q=y', /q is given more than once/],
  ];
  for (const [query, message] of cases) {
    assert.throws(() => read(query), message, query);
  }
});
