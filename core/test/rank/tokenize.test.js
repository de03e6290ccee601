'use strict';
const assert = require('node:assert');
const { test } = require('node:test');

const { pathTokens, tokenize } = require('../../rank/tokenize');

test('identifiers are kept whole and split at every boundary', () => {
  const cases = [
    ['AuthService', ['authservice', 'auth', 'service']],
    ['parseHTTPRequest2', ['parsehttprequest2', 'parse', 'http', 'request']],
    ['snake_case_name', ['snake_case_name', 'snake', 'case', 'name']],
    ['kebab-case', ['kebab-case', 'kebab', 'case']],
    ['__init__', ['init']],
    ['how does auth work?', ['how', 'does', 'auth', 'work']],
    ['x86_64', ['x86_64', '86', '64']],
    ['for (i = 0; i < n; i++) x = a;', ['for']],
    ['', []],
  ];
  for (const [text, tokens] of cases) assert.deepStrictEqual(tokenize(text), tokens, text);
});

test("a path's words, without its extension", () => {
  assert.deepStrictEqual(pathTokens('src/auth/AuthService.ts'), ['src', 'auth', 'authservice', 'auth', 'service']);
});
