'use strict';
const assert = require('node:assert');
const { test } = require('node:test');

const { compileGlobs } = require('../../files/globs');

test('a path passes when it matches one of the globs', () => {
  const cases = [
    [['*.rs'], 'src/deep/main.rs', true],
    [['*.rs'], 'main.rs', true],
    [['*.rs'], 'main.rsx', false],
    [['src/*.rs'], 'src/main.rs', true],
    [['src/*.rs'], 'src/deep/main.rs', false],
    [['src/**'], 'src/deep/main.rs', true],
    [['src/**/*.c'], 'src/a/b/c.c', true],
    [['fil?.c'], 'a/file.c', true],
    [['[ab].c'], 'a.c', true],
    [['[ab].c'], 'c.c', false],
    [['*.{c,h}'], 'x/y.h', true],
    [['*.{c,h}'], 'x/y.cc', false],
    [['.*rc'], 'home/.bashrc', true],
    [['*.md', '*.c'], 'a.c', true],
  ];
  for (const [globs, path, expected] of cases) {
    assert.strictEqual(compileGlobs(globs)(path), expected, `${globs} ${path}`);
  }
  assert.strictEqual(compileGlobs([]), null);
});
