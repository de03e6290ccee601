'use strict';
const assert = require('node:assert');
const { test } = require('node:test');

const { contentWords, identifierParts, pathTokens, queryTerms, splitWord, stem, tokenize } = require('../../rank/tokenize');

test('identifiers are kept whole and split at every boundary', () => {
  const cases = [
    ['AuthService', ['authservic', 'auth', 'servic']],
    ['parseHTTPRequest2', ['parsehttprequest2', 'pars', 'http', 'request']],
    ['snake_case_name', ['snake_case_name', 'snak', 'cas', 'nam']],
    ['kebab-case', ['kebab-case', 'kebab', 'cas']],
    ['__init__', ['init']],
    ['how does auth work?', ['how', 'doe', 'auth', 'work']],
    ['x86_64', ['x86_64', '86', '64']],
    ['for (i = 0; i < n; i++) x = a;', ['for']],
    ['', []],
  ];
  for (const [text, tokens] of cases) assert.deepStrictEqual(tokenize(text), tokens, text);
});

test('the parts of an identifier: runs of capitals, capitalised words, lower-case runs and digits', () => {
  const cases = [
    ['XMLHttpRequest', ['xml', 'http', 'request'], ['xmlhttprequest', 'xml', 'http', 'request']],
    ['IOError', ['io', 'error'], ['ioerror', 'io', 'error']],
    ['ABc', ['a', 'bc'], ['abc', 'bc']],
    ['aB', ['a', 'b'], ['ab']],
    ['A1b', ['a', '1', 'b'], ['a1b']],
    ['CONFIG_X86', ['config', 'x', '86'], ['config_x86', 'config', '86']],
    ['HTTP', ['http'], ['http']],
    ['a--b__c', ['a', 'b', 'c'], ['a--b__c']],
    ['-a-', ['a'], []],
    // Letters past ASCII separate parts, as any other character does.
    ['über_straße', ['ber', 'stra', 'e'], ['über_straße', 'ber', 'stra']],
    ['É', [], []],
  ];
  for (const [word, parts, tokens] of cases) {
    assert.deepStrictEqual(identifierParts(word), parts, word);
    assert.deepStrictEqual(splitWord(word), tokens, word);
  }
});

test("a path's words, without its extension", () => {
  assert.deepStrictEqual(pathTokens('src/auth/AuthService.ts'), ['src', 'auth', 'authservic', 'auth', 'servic']);
});

test('the words of a question meet the words of code: one stem for each family', () => {
  const families = [
    ['parse', 'parses', 'parsed', 'parsing', 'parser'],
    ['cookie', 'cookies'],
    ['class', 'classes'],
    ['query', 'queries'],
    ['connection', 'connections'],
    ['stop', 'stopped', 'stopping'],
    ['handle', 'handles', 'handler', 'handling'],
  ];
  for (const family of families) assert.deepStrictEqual(new Set(family.map(stem)).size, 1, family.join(' '));
  // Short words and digits are left as they are; distinct words stay distinct.
  for (const word of ['go', 'os', 'io', 'x86', '2021', 'status', 'analysis', 'process']) assert.strictEqual(stem(word), word);
  assert.notStrictEqual(stem('read'), stem('ready'));
});

test('an irregular form in a query also looks for its base form, the one code names things by', () => {
  const cases = [
    ['how is a task woken', 'woken', ['woken', stem('wake')]],
    ['where are files written', 'written', ['written', stem('write')]],
    ['list the children', 'children', ['children', stem('child')]],
    // Regular forms are the stemmer's; a name, or a form that is a word of code, is left as it is.
    ['how are pages mapped', 'mapped', [stem('mapped')]],
    ['NotFound', 'notfound', ['notfound', 'not', 'found']],
    ['upper bound', 'bound', ['bound']],
    ['led trigger', 'led', ['led']],
  ];
  for (const [query, word, terms] of cases) {
    assert.deepStrictEqual(contentWords(query).find((w) => w.word === word).terms, terms, query);
    for (const term of terms) assert.ok(queryTerms(query).includes(term), `${query}: ${term}`);
  }
});
