'use strict';
const assert = require('node:assert');
const { test } = require('node:test');

const { renderRankedJson, renderRankedText } = require('../../render/ranked');

const body = Array.from({ length: 30 }, (_, i) => ({ line: 11 + i, text: `  line ${i}` }));
const results = [
  { path: 'src/auth.ts', start: 10, end: 140, kind: 'class', name: 'AuthService', signature: 'export class AuthService {', score: 12.5, lines: [{ line: 10, text: 'export class AuthService {' }, ...body] },
  { path: 'README.md', start: 1, end: 3, kind: 'window', name: '', signature: '# Auth', score: 1, lines: [{ line: 1, text: '# Auth' }] },
];
const search = (extra) => ({ query: 'AuthService', mode: 'auto', k: 10, ...extra });
const plain = { color: false, decorate: false, stages: ['lexical-bm25'] };

test('summary: one line per result', () => {
  assert.strictEqual(
    renderRankedText(results, search({ summary: true, mid: true }), plain),
    'src/auth.ts:10 class AuthService  export class AuthService {\nREADME.md:1 window  # Auth\n',
  );
});

test('full: a heading and numbered lines; hidden lines are counted', () => {
  const text = renderRankedText(results, search({}), plain);
  assert.ok(text.startsWith('1. src/auth.ts:10-140 class AuthService (score 12.50)\n10 | export class AuthService {\n11 |   line 0\n'));
  assert.ok(text.includes('   | ... 100 more lines\n'));
  assert.ok(text.includes('2. README.md:1-3 window (score 1.00)\n1 | # Auth\n'));
  assert.ok(!text.includes('\x1b'));
  const decorated = renderRankedText(results, search({}), { ...plain, color: true, decorate: true });
  assert.ok(decorated.startsWith('\x1b[1;38;5;231mranked search: "AuthService" (2 of top 10)\x1b[0m\n'));
});

test('JSON: query, mode, stages and every result', () => {
  const answer = JSON.parse(renderRankedJson(results, search({ summary: true }), plain));
  assert.deepStrictEqual(Object.keys(answer), ['query', 'mode', 'stages', 'resolution', 'results']);
  assert.deepStrictEqual(answer.results[0], {
    rank: 1,
    path: 'src/auth.ts',
    start: 10,
    end: 140,
    kind: 'class',
    name: 'AuthService',
    signature: 'export class AuthService {',
    score: 12.5,
    text: 'export class AuthService {',
  });
});

test('explain: the stage and the signals go with each result that holds them, as text and as JSON', () => {
  const explain = { stage: 'rerank', signals: [{ signal: 'bm25', value: 10, share: 0.5 }, { signal: 'whole-name', value: 25, share: 0.25 }] };
  const explained = [{ ...results[0], score: 0.75, explain }, results[1]];
  const answer = JSON.parse(renderRankedJson(explained, search({ summary: true }), plain));
  assert.deepStrictEqual(answer.results[0].explain, explain);
  assert.ok(!('explain' in answer.results[1]));
  const text = renderRankedText(explained, search({}), plain);
  assert.ok(text.startsWith('1. src/auth.ts:10-140 class AuthService (score 0.75)\n   placed by rerank: bm25 +0.5000 (10), whole-name +0.2500 (25)\n10 | export class AuthService {\n'), text);
});
