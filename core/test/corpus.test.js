'use strict';
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');

const { Corpus } = require('../corpus');

function tree(files) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvra-corpus-'));
  for (const [rel, content] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    fs.writeFileSync(path.join(root, rel), content);
  }
  return root;
}

const paths = async (corpus) => {
  const { groups } = await corpus.grep({ pattern: '^', fixedString: false, globs: [], contextLines: 0 });
  return groups.map((g) => g.path);
};

test('the corpus honours nested .gitignore files and skips .git, binary and large files', async () => {
  const root = tree({
    '.gitignore': 'build/\n*.log\n!keep.log\n*.S\n',
    'a.js': 'a\n',
    'b.s': 'lower-case .s is not *.S\n',
    'c.S': 'excluded\n',
    'x.log': 'excluded\n',
    'keep.log': 'kept by negation\n',
    'build/out.js': 'excluded directory\n',
    'sub/.gitignore': 'secret.txt\n/local.txt\n',
    'sub/secret.txt': 'excluded\n',
    'sub/local.txt': 'excluded\n',
    'sub/deeper/local.txt': 'kept: the rule is anchored to sub/\n',
    'sub/deeper/secret.txt': 'excluded at any depth\n',
    '.git/config': 'never searched\n',
    'bin.dat': 'abc\0def\n',
    'big.txt': 'x'.repeat((1 << 20) + 1),
    'edge.txt': 'x'.repeat(1 << 20),
    '.hidden': 'hidden files are searched\n',
  });
  const corpus = new Corpus(root, { workers: 2 });
  try {
    await corpus.ready;
    assert.deepStrictEqual(await paths(corpus), [
      '.gitignore',
      '.hidden',
      'a.js',
      'b.s',
      'edge.txt',
      'keep.log',
      'sub/.gitignore',
      'sub/deeper/local.txt',
    ]);
  } finally {
    corpus.close();
    fs.rmSync(root, { recursive: true });
  }
});

test('changes on disk are searched at the next refresh', async () => {
  const root = tree({ 'a.txt': 'old\n', 'gone.txt': 'bye\n', 'dir/x.txt': 'x\n' });
  const corpus = new Corpus(root, { workers: 2 });
  const texts = async () => {
    await corpus.refresh();
    const { groups } = await corpus.grep({ pattern: '.+', fixedString: false, globs: [], contextLines: 0 });
    return Object.fromEntries(groups.map((g) => [g.path, g.text]));
  };
  try {
    assert.deepStrictEqual(await texts(), { 'a.txt': 'old', 'dir/x.txt': 'x', 'gone.txt': 'bye' });
    fs.writeFileSync(path.join(root, 'a.txt'), 'new and longer\n');
    fs.unlinkSync(path.join(root, 'gone.txt'));
    fs.mkdirSync(path.join(root, 'fresh'));
    fs.writeFileSync(path.join(root, 'fresh/y.txt'), 'y\n');
    fs.rmSync(path.join(root, 'dir'), { recursive: true });
    assert.deepStrictEqual(await texts(), { 'a.txt': 'new and longer', 'fresh/y.txt': 'y' });
    fs.writeFileSync(path.join(root, '.gitignore'), 'fresh/\n');
    assert.deepStrictEqual(await texts(), { '.gitignore': 'fresh/', 'a.txt': 'new and longer' });
  } finally {
    corpus.close();
    fs.rmSync(root, { recursive: true });
  }
});

test('a search caps the lines across shares and says so', async () => {
  const files = {};
  for (let i = 0; i < 20; i++) files[`f${String(i).padStart(2, '0')}.txt`] = 'hit\nhit\n';
  const root = tree(files);
  const corpus = new Corpus(root, { workers: 3 });
  try {
    await corpus.ready;
    const capped = await corpus.grep({ pattern: 'hit', fixedString: false, globs: [], contextLines: 0, maxMatches: 5 });
    assert.strictEqual(capped.total, 5);
    assert.strictEqual(capped.truncated, true);
    assert.deepStrictEqual(capped.groups.map((g) => [g.path, g.lines.length]), [['f00.txt', 2], ['f01.txt', 2], ['f02.txt', 1]]);
    const rendered = await corpus.grep({ pattern: 'hit', fixedString: false, globs: [], contextLines: 0, maxMatches: 3, renderColor: false });
    assert.deepStrictEqual(rendered.groups.map((g) => g.rendered), ['f00.txt:1:1: hit\nf00.txt:2:1: hit\n', 'f01.txt:1:1: hit\n']);
    const exact = await corpus.grep({ pattern: 'hit', fixedString: false, globs: ['f0*'], contextLines: 0, maxMatches: 20 });
    assert.strictEqual(exact.total, 20);
    assert.strictEqual(exact.truncated, false);
  } finally {
    corpus.close();
    fs.rmSync(root, { recursive: true });
  }
});

test('a search fails, and does not hang, when a worker has died', async () => {
  const root = tree({ 'a.txt': 'hit\n' });
  const corpus = new Corpus(root, { workers: 2 });
  try {
    await corpus.ready;
    await corpus.shares[1].worker.terminate();
    await assert.rejects(corpus.grep({ pattern: 'hit', fixedString: false, globs: [], contextLines: 0 }), /worker ended/);
  } finally {
    corpus.close();
    fs.rmSync(root, { recursive: true });
  }
});
