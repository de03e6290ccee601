'use strict';
// The files a search sees: the tree, its admission rule and its changes, through real workers.
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const { VERDICT, holdsText, readAdmitted } = require('../../files/admission');
const { ChangeSet } = require('../../files/change-set');
const { FileTree } = require('../../files/tree');
const { grepAnswer } = require('../../search/grep');
const { collect, loadFiles, makeTree, searchOf, writeFiles } = require('../support/project');

// The paths and texts of every line the workers hold: { path: 'line|line' }.
async function contents(files) {
  await files.mirror.refresh();
  const text = await collect(grepAnswer(files.pool, searchOf('q=.%2B&mode=grep&color=false&decorate=false&format=json'), '/'));
  const found = {};
  for (const match of JSON.parse(text).matches) found[match.path] = found[match.path] ? `${found[match.path]}|${match.text}` : match.text;
  return found;
}

async function withTree(layout, options, body) {
  const root = makeTree(layout);
  const files = await loadFiles(root, options);
  try {
    await body(root, files);
  } finally {
    files.close();
    fs.rmSync(root, { recursive: true, force: true });
  }
}

test('nested .gitignore files, .git, binary and large files', async () => {
  const layout = {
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
    'big.txt': 'x'.repeat((16 << 20) + 1),
    'edge.txt': 'x'.repeat(16 << 20),
    '.hidden': 'hidden files are searched\n',
  };
  await withTree(layout, {}, async (root, files) => {
    assert.deepStrictEqual(Object.keys(await contents(files)), [
      '.gitignore',
      '.hidden',
      'a.js',
      'b.s',
      'edge.txt',
      'keep.log',
      'sub/.gitignore',
      'sub/deeper/local.txt',
    ]);
    assert.deepStrictEqual(files.tree.counts(), { text: 8, binary: 1, tooLarge: 1, unreadable: 0, other: 0, textBeforeBinary: 0, unreadableDirs: 0 });
  });
});

test('a directory that a deeper ignore file takes back is searched, as git and rg search it', async () => {
  const layout = {
    'sub/.gitignore': 'inner/\n*.log\n',
    'sub/deeper/.gitignore': '!inner/\n',
    'sub/deeper/inner/a.txt': 'taken back\n',
    'sub/deeper/inner/more/b.txt': 'below what was taken back\n',
    'sub/deeper/inner/c.log': 'still ignored by its own rule\n',
    'sub/inner/d.txt': 'ignored: nothing takes it back\n',
  };
  await withTree(layout, {}, async (root, files) => {
    assert.deepStrictEqual(Object.keys(await contents(files)), ['sub/.gitignore', 'sub/deeper/.gitignore', 'sub/deeper/inner/a.txt', 'sub/deeper/inner/more/b.txt']);
  });
});

test('.ignore and .rgignore, the repository exclude file and the ignore files above the root', async () => {
  const repo = makeTree({
    '.git/info/exclude': 'excluded-by-info.txt\n',
    '.gitignore': '*.log\n',
    'project/a.log': 'ignored by the parent .gitignore\n',
    'project/excluded-by-info.txt': 'ignored by the exclude file\n',
    'project/.gitignore': 'build/\n',
    'project/build/out.txt': 'ignored\n',
    'project/.ignore': '!keep.log\nsecret.txt\nhidden.txt\n',
    'project/keep.log': 'taken back by .ignore\n',
    'project/hidden.txt': 'ignored by .ignore\n',
    'project/.rgignore': '!secret.txt\n',
    'project/secret.txt': 'taken back by .rgignore\n',
    'project/other.txt': 'kept\n',
  });
  try {
    const files = await loadFiles(path.join(repo, 'project'));
    try {
      assert.deepStrictEqual(Object.keys(await contents(files)), ['.gitignore', '.ignore', '.rgignore', 'keep.log', 'other.txt', 'secret.txt']);
    } finally {
      files.close();
    }
    // The exclude file of a repository whose top is the project root.
    writeFiles(repo, { 'x.txt': 'x\n', 'y.txt': 'y\n', '.git/info/exclude': 'x.txt\n' });
    fs.rmSync(path.join(repo, 'project'), { recursive: true });
    fs.rmSync(path.join(repo, '.gitignore'));
    const top = await loadFiles(repo);
    try {
      assert.deepStrictEqual(Object.keys(await contents(top)), ['y.txt']);
    } finally {
      top.close();
    }
  } finally {
    fs.rmSync(repo, { recursive: true, force: true });
  }
});

test('changes on disk are searched at the next refresh', async () => {
  await withTree({ 'a.txt': 'old\n', 'gone.txt': 'bye\n', 'dir/x.txt': 'x\n' }, {}, async (root, files) => {
    assert.deepStrictEqual(await contents(files), { 'a.txt': 'old', 'dir/x.txt': 'x', 'gone.txt': 'bye' });
    fs.writeFileSync(path.join(root, 'a.txt'), 'new and longer\n');
    fs.unlinkSync(path.join(root, 'gone.txt'));
    writeFiles(root, { 'fresh/y.txt': 'y\n' });
    fs.rmSync(path.join(root, 'dir'), { recursive: true });
    assert.deepStrictEqual(await contents(files), { 'a.txt': 'new and longer', 'fresh/y.txt': 'y' });
    fs.writeFileSync(path.join(root, '.gitignore'), 'fresh/\n');
    assert.deepStrictEqual(await contents(files), { '.gitignore': 'fresh/', 'a.txt': 'new and longer' });
  });
});

test('a binary file is remembered as binary until it changes, watched or not', async () => {
  for (const watch of [true, false]) {
    await withTree({ 'bin.dat': 'a\0b\n', 'a.txt': 'a\n' }, { watch }, async (root, files) => {
      assert.strictEqual(files.tree.files.get('bin.dat').verdict, VERDICT.BINARY);
      assert.strictEqual(files.tree.scan().size, 0, 'an unchanged binary file is queued again');
      fs.writeFileSync(path.join(root, 'bin.dat'), 'text now\n');
      assert.deepStrictEqual(await contents(files), { 'a.txt': 'a', 'bin.dat': 'text now' });
    });
  }
});

test('nothing outside the project is read, through a link or after one', async () => {
  const outside = makeTree({ 'secret.txt': 'outside\n' });
  try {
    await withTree({ 'dir/in.txt': 'inside\n' }, {}, async (root, files) => {
      assert.deepStrictEqual(await contents(files), { 'dir/in.txt': 'inside' });
      fs.rmSync(path.join(root, 'dir'), { recursive: true });
      fs.symlinkSync(outside, path.join(root, 'dir'));
      fs.symlinkSync(path.join(outside, 'secret.txt'), path.join(root, 'file-link.txt'));
      assert.deepStrictEqual(await contents(files), {});
      assert.deepStrictEqual([...files.tree.files.keys()], [], 'the walker went through the link');
      fs.unlinkSync(path.join(root, 'dir'));
      fs.mkdirSync(path.join(root, 'dir'));
      assert.deepStrictEqual(await contents(files), {});
      // A worker asked for a path through a linked directory refuses it on the opened file.
      fs.rmdirSync(path.join(root, 'dir'));
      fs.symlinkSync(outside, path.join(root, 'dir'));
      assert.strictEqual(readAdmitted(root, fs.realpathSync(root), 'dir/secret.txt').verdict, VERDICT.OUTSIDE);
    });
  } finally {
    fs.rmSync(outside, { recursive: true });
  }
});

test('the first scan of a tree yields to other work as it goes, and finds what a scan in one go finds', async () => {
  const layout = { '.gitignore': 'skipped/\n', 'skipped/x.txt': 'x\n' };
  for (let d = 0; d < 60; d++) for (let f = 0; f < 5; f++) layout[`d${d}/sub/f${f}.txt`] = `${d} ${f}\n`;
  const root = makeTree(layout);
  const gradual = new FileTree(root, { watch: false });
  const whole = new FileTree(root, { watch: false });
  try {
    let turns = 0;
    const counting = setInterval(() => turns++, 0);
    const progress = [];
    const changes = await gradual.scanInSlices({ sliceMs: 0, onProgress: (found) => progress.push(found) });
    clearInterval(counting);
    assert.ok(turns > 0, 'no other work ran during the scan');
    assert.ok(progress.length > 10 && progress.every((n, i) => i === 0 || n >= progress[i - 1]) && progress.at(-1) === 301, String(progress));
    const sorted = (c) => c.split().toLoad.sort();
    assert.deepStrictEqual(sorted(changes), sorted(whole.scan()));
    assert.strictEqual(sorted(changes).length, 301);
    // From then on a scan sees only what changed.
    writeFiles(root, { 'd0/sub/new.txt': 'new\n' });
    assert.deepStrictEqual((await gradual.scanInSlices()).split().toLoad, ['d0/sub/new.txt']);
  } finally {
    gradual.close();
    whole.close();
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('names that are not UTF-8 keep their bytes, beside names that hold a real U+FFFD', () => {
  const root = makeTree({ 'plain/a.txt': 'a\n', 'real/\ufffd.txt': 'b\n', 'mixed/\ufffd.txt': 'c\n' });
  const odd = (dir) => Buffer.concat([Buffer.from(`${root}/${dir}/n`), Buffer.from([0xe9]), Buffer.from('.c')]);
  fs.mkdirSync(`${root}/odd`);
  fs.writeFileSync(odd('odd'), 'd\n');
  fs.writeFileSync(odd('mixed'), 'e\n');
  const tree = new FileTree(root, { watch: false });
  try {
    const found = tree.scan().split().toLoad.sort();
    assert.deepStrictEqual(found, ['mixed/n\udce9.c', 'mixed/\ufffd.txt', 'odd/n\udce9.c', 'plain/a.txt', 'real/\ufffd.txt']);
    for (const rel of found) assert.ok(holdsText(readAdmitted(root, root, rel).verdict), rel);
  } finally {
    tree.close();
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('a path named twice in one scan ends in the state named last', () => {
  const changes = new ChangeSet();
  changes.drop('a');
  changes.load('a');
  changes.load('b');
  changes.drop('b');
  assert.deepStrictEqual(changes.split(), { toLoad: ['a'], toDrop: ['b'] });
});

test('a directory or a root deleted and made again is watched again', async () => {
  await withTree({ 'dir/a.txt': 'a\n', 'top.txt': 'top\n' }, {}, async (root, files) => {
    fs.rmSync(path.join(root, 'dir'), { recursive: true });
    assert.deepStrictEqual(await contents(files), { 'top.txt': 'top' });
    writeFiles(root, { 'dir/b.txt': 'b\n' });
    assert.deepStrictEqual(await contents(files), { 'dir/b.txt': 'b', 'top.txt': 'top' });
    // Later edits inside the new directory are seen: it has a watch of its own.
    writeFiles(root, { 'dir/c.txt': 'c\n' });
    assert.deepStrictEqual(await contents(files), { 'dir/b.txt': 'b', 'dir/c.txt': 'c', 'top.txt': 'top' });

    fs.rmSync(root, { recursive: true });
    assert.deepStrictEqual(await contents(files), {});
    writeFiles(root, { 'again.txt': 'again\n' });
    assert.deepStrictEqual(await contents(files), { 'again.txt': 'again' });
    writeFiles(root, { 'later.txt': 'later\n' });
    assert.deepStrictEqual(await contents(files), { 'again.txt': 'again', 'later.txt': 'later' });
  });
});

test('a FIFO, a link and a missing file are refused on the opened file without blocking', () => {
  const root = makeTree({ 'real.txt': 'real\n' });
  try {
    execFileSync('mkfifo', [path.join(root, 'pipe')]);
    fs.symlinkSync('real.txt', path.join(root, 'link.txt'));
    const realRoot = fs.realpathSync(root);
    assert.strictEqual(readAdmitted(root, realRoot, 'pipe').verdict, VERDICT.NOT_REGULAR);
    assert.strictEqual(readAdmitted(root, realRoot, 'link.txt').verdict, VERDICT.NOT_REGULAR);
    assert.strictEqual(readAdmitted(root, realRoot, 'missing.txt').verdict, VERDICT.UNREADABLE);
    assert.deepStrictEqual([readAdmitted(root, realRoot, 'real.txt').verdict, readAdmitted(root, realRoot, 'real.txt').text], [VERDICT.TEXT, 'real\n']);
    // A byte-order mark is not text: "^import" finds line 1, column 1.
    fs.writeFileSync(path.join(root, 'bom.py'), '\ufeffimport os\n');
    assert.strictEqual(readAdmitted(root, realRoot, 'bom.py').text, 'import os\n');
    // UTF-16 with a byte-order mark is text, either way round; without one, its NULs make it binary.
    const utf16le = Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from('caf\u00e9 = 1\n', 'utf16le')]);
    fs.writeFileSync(path.join(root, 'le.txt'), utf16le);
    fs.writeFileSync(path.join(root, 'be.txt'), Buffer.concat([Buffer.from([0xfe, 0xff]), Buffer.from('caf\u00e9 = 1\n', 'utf16le').swap16()]));
    fs.writeFileSync(path.join(root, 'nobom.txt'), Buffer.from('caf\u00e9 = 1\n', 'utf16le'));
    assert.deepStrictEqual(['le.txt', 'be.txt', 'nobom.txt'].map((rel) => readAdmitted(root, realRoot, rel).text ?? readAdmitted(root, realRoot, rel).verdict), ['caf\u00e9 = 1\n', 'caf\u00e9 = 1\n', VERDICT.BINARY]);
  } finally {
    fs.rmSync(root, { recursive: true });
  }
});

test('a worker that stops fails what it held, and a new one takes its share', async () => {
  const layout = {};
  for (let i = 0; i < 12; i++) layout[`f${i}.txt`] = `hit ${i}\n`;
  await withTree(layout, { workers: 2 }, async (root, files) => {
    const before = await contents(files);
    assert.strictEqual(Object.keys(before).length, 12);
    await files.pool.shares[1].worker.terminate();
    assert.deepStrictEqual(await contents(files), before);
  });
});
