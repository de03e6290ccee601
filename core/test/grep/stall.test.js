'use strict';
// A search stuck in one expression: its worker is stopped and replaced, the search says why,
// and the searches that waited behind it on that worker are answered.
const assert = require('node:assert');
const fs = require('node:fs');
const { test } = require('node:test');

const { grepAnswer } = require('../../search/grep');
const { collect, loadFiles, makeTree, searchOf } = require('../support/project');

const search = (files, query, options) => collect(grepAnswer(files.pool, searchOf(`mode=grep&color=false&decorate=false&${query}`), '/p', options));

test('a worker stuck in a pattern is replaced, and the search queued behind it is answered', { timeout: 60_000 }, async () => {
  // No pattern holds a worker up now (a page ends after some 30 ms), so the watchdog is made
  // shorter than one of the many pages over this file takes (a surrogate pair in each line: the
  // exact expression, whose Unicode \b looks around, runs on the slower linear-time path).
  const root = makeTree({ 'big.txt': `\u{1F600} ${'x'.repeat(96)}!\n`.repeat(200_000), 'plain.txt': 'a needle\n' });
  const files = await loadFiles(root, { workers: 1 });
  try {
    const began = Date.now();
    const stuck = search(files, `q=${encodeURIComponent('\\b(x+x+)+$')}`, { pageStallMs: 1 });
    const queued = search(files, 'q=needle', { pageStallMs: 60_000 });
    await assert.rejects(stuck, (error) => {
      assert.strictEqual(error.code, 'WORKER_STOPPED');
      assert.match(error.message, /^a search worker was stopped: it took more than 0\.001 s over one request \(a pattern that backtracks without end\?\); it has been replaced$/);
      return true;
    });
    assert.strictEqual(await queued, 'plain.txt:1:3: a needle\n1 match in 1 file\n');
    assert.ok(Date.now() - began < 20_000);
    // The new worker holds the share again.
    assert.strictEqual(await search(files, 'q=needle'), 'plain.txt:1:3: a needle\n1 match in 1 file\n');
  } finally {
    files.close();
    fs.rmSync(root, { recursive: true });
  }
});

test('a pattern quadratic in the length of a line answers over a line of 200,000 characters', { timeout: 60_000 }, async () => {
  const root = makeTree({ 'long.txt': `${'y'.repeat(200_000)}\nfoo(\n` });
  const files = await loadFiles(root, { workers: 1 });
  try {
    // On the backtracking engine this line alone takes minutes: the worker would be stopped.
    const text = await search(files, `q=${encodeURIComponent('\\w+\\(')}`, { pageStallMs: 10_000 });
    assert.strictEqual(text, 'long.txt:2:1: foo(\n1 match in 1 file\n');
  } finally {
    files.close();
    fs.rmSync(root, { recursive: true });
  }
});
