'use strict';
// The grep mode against ripgrep on a small tree made here (the large trees are a benchmark:
// bench/grep_differential.js). Skipped where rg is not installed; CI installs it.
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const { test } = require('node:test');

const { CASES, runDifferential } = require('../../bench/grep_differential');
const { makeTree } = require('./support/project');

let rg = true;
try {
  execFileSync('rg', ['--version'], { stdio: 'ignore' });
} catch {
  rg = false;
}

const C_FILE = `#include <stdio.h>
#include "lock.h"

static int counter;

/* TODO: fixme later */
static void spin_lock(int *x)
{
	return;
}

int main(int argc, char **argv)
{
	char buffer[16];
	void *p = 0;
	spin_lock(&counter);
	mutex_lock(&counter);
	getValue(); setName();
	printf("ERROR_CODE_1234 %d\\n", argc);
	return 0;
}
`;

const layout = {
  'src/main.c': C_FILE,
  'src/util_test.c': 'static int test_lock(void) { return mutex_lock(0); }\n',
  'src/lock.h': 'static inline void raw_lock(void);\n#define EXPORT_SYMBOL(x)\nEXPORT_SYMBOL(raw_lock);\n',
  'src/deep/more.c': 'int x = 1;  int  y = 2;\n\nvoid foo(void) { bar(); baz(); }\n',
  'vendor/lib.c': 'static int vendor_lock;\nreturn 42;\n',
  'lib/src/other.c': 'int lock_other;\n',
  'go/main.go': 'package main\n\nfunc main() {\n\tfmt.Println("caf\u00e9 \u263a")\n}\n',
  'docs/notes.txt': 'Caf\u00e9 CAF\u00c9 caf\u00e9\n\u03b1\u03b2\u03b3\u03b4\u03b5 greek letters\ndeadbeef 0123abcd\nx marks the spot\n(a+b)*c and a.b(c) and [brackets]\n\\\\backslash $HOME {} ^caret\n',
  'docs/long.txt': `${'word '.repeat(30)}\nshort\n`,
  'empty.txt': '',
  'blank.txt': '\n\n\n',
  '.hidden/conf': 'error: hidden but searched\nInclude this\n',
  '.gitignore': 'build/\n*.o\n',
  'build/out.c': 'static int ignored;\n',
  'obj.o': 'static int ignored;\n',
  // A directory ignored by one file and taken back by a deeper one.
  'sub/.gitignore': 'inner/\n',
  'sub/deeper/.gitignore': '!inner/\n',
  'sub/deeper/inner/x.c': 'static int taken_back;\n',
  'sub/inner/y.c': 'static int stays_ignored;\n',
  // Binary data after text: the whole lines read before the 64 KiB read that holds the NUL.
  'data/late.txt': `static int before;\n${'filler line\n'.repeat(7000)}static int same_read;\n\0static int after;\n`,
  'data/early.txt': 'static int first;\n\0static int second;\n',
  'data/edge.txt': `${'x'.repeat(65529)}static\n\0static\n`,
  // Bytes that are not UTF-8 (Latin-1) beside a real U+FFFD: no pattern character matches the first.
  'data/latin1.txt': Buffer.concat([Buffer.from('caf'), Buffer.from([0xe9]), Buffer.from(' au lait\nreal \ufffd replacement\nplain line\n')]),
  'data/long-line.txt': `static ${'y'.repeat(100_000)}\n${'static\n'.repeat(20_000)}\0`,
};

test('the grep mode finds what ripgrep finds, line for line, context included', { skip: rg ? false : 'rg is not installed', timeout: 120_000 }, async () => {
  assert.ok(CASES.length >= 60);
  const tree = makeTree(layout);
  // A name that is not UTF-8 ("n\xe9.c", Latin-1): searched, and shown as its bytes.
  fs.writeFileSync(Buffer.concat([Buffer.from(`${tree}/data/n`), Buffer.from([0xe9]), Buffer.from('.c')]), 'static int odd_name;\n');
  try {
    const { differences, skipped } = await runDifferential(tree);
    assert.deepStrictEqual(differences, []);
    assert.deepStrictEqual(skipped, []);
  } finally {
    fs.rmSync(tree, { recursive: true, force: true });
  }
});
