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
    // Excluding globs, and the last matching glob decides.
    [['*.go', '!*_test.go'], 'net/http/server_test.go', false],
    [['*.go', '!*_test.go'], 'net/http/server.go', true],
    [['!*_test.go', '*.go'], 'net/http/server_test.go', true],
    [['!*_test.go'], 'README.md', true],
    [['!*_test.go'], 'a_test.go', false],
    // A glob without a slash names directories too; an excluded directory takes its files along.
    [['!testdata'], 'src/testdata/x.go', false],
    [['!testdata'], 'src/testdata.go', true],
    [['!testdata', '*.go'], 'src/testdata/x.go', false],
    [['!testdata/'], 'src/testdata/x.go', false],
    [['!x.go/'], 'src/x.go', true],
    // A leading slash anchors at the root; a slash inside matches from the root.
    [['/net/*.go'], 'net/ip.go', true],
    [['/net/*.go'], 'src/net/ip.go', false],
    [['!/net'], 'src/net/ip.go', true],
    [['!/net'], 'net/ip.go', false],
    [['src/*.go'], 'lib/src/a.go', false],
  ];
  for (const [globs, path, expected] of cases) {
    assert.strictEqual(compileGlobs(globs)(path), expected, `${globs} ${path}`);
  }
  assert.strictEqual(compileGlobs([]), null);
});
