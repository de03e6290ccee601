'use strict';
// No search stops the service: workers that keep stopping come back, a slow search shares the
// workers with the others, and a search whose client went away stops.
const assert = require('node:assert');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { test } = require('node:test');

const { sendAnswer } = require('../../http/answer');
const { grepAnswer } = require('../../search/grep');
const { MESSAGE } = require('../../protocol');
const { collect, loadFiles, makeTree, searchOf } = require('../support/project');

const search = (files, query, options) => collect(grepAnswer(files.pool, searchOf(`mode=grep&color=false&decorate=false&${query}`), '/p', options));
const q = (pattern) => `q=${encodeURIComponent(pattern)}`;

// Lines that the backtracking engine takes exponential time over for "(\w+\s?)+$".
const HOSTILE = `${'word '.repeat(30)};\n`;

async function withFiles(files, workers, run) {
  const root = makeTree(files);
  const loaded = await loadFiles(root, { workers });
  try {
    await run(loaded, root);
  } finally {
    loaded.close();
    fs.rmSync(root, { recursive: true });
  }
}

test('after 50 searches that backtrack without end, every search answers, each at once and right', { timeout: 60_000 }, async () => {
  await withFiles({ 'hostile.txt': HOSTILE.repeat(20), 'plain.txt': 'a needle!\nend word\n' }, 2, async (files) => {
    for (let n = 0; n < 50; n++) {
      assert.strictEqual(await search(files, q('(\\w+\\s?)+$'), { pageStallMs: 60_000 }), 'plain.txt:2:1: end word\n1 match in 1 file\n');
    }
    assert.strictEqual(await search(files, 'q=needle'), 'plain.txt:1:3: a needle!\n1 match in 1 file\n');
  });
});

// A file that takes the one worker many pages to search: with a surrogate pair in each line,
// the exact expression, whose Unicode \b looks around, runs on the slower linear-time path.
const SLOW = { 'big.txt': `\u{1F600} ${'x'.repeat(96)}!\n`.repeat(100_000), 'small/one.txt': 'a needle\n' };
const SLOW_PATTERN = '\\b(x+x+)+$';

test('a share whose worker keeps stopping is started again, and only the request it was on fails', { timeout: 60_000 }, async () => {
  await withFiles(SLOW, 1, async (files) => {
    const pool = files.pool;
    pool.backoffMs = 1;
    const page = { search: { pattern: SLOW_PATTERN, fixedString: false, globs: [], contextLines: 0, format: 'text', color: false }, cursor: null, budget: 1 << 20, limit: 1e9 };
    for (let n = 0; n < 12; n++) {
      while (pool.shares[0].worker === null) await pool.shares[0].ready;
      await pool.shares[0].ready;
      // The worker stops on a page (some 30 ms of work); a read queued behind it is answered.
      const held = pool.requestNow(0, MESSAGE.GREP_PAGE, page);
      const behind = pool.requestNow(0, MESSAGE.MEMORY, {});
      pool.shares[0].worker.terminate();
      await assert.rejects(held, { code: 'WORKER_STOPPED' });
      assert.ok(await behind);
    }
    // Past the stops, the share answers as before.
    assert.strictEqual(await search(files, 'q=needle&glob=small/*'), 'small/one.txt:1:3: a needle\n1 match in 1 file\n');
  });
});

test('a search over one file is answered while a slow search holds the only worker', { timeout: 60_000 }, async () => {
  await withFiles(SLOW, 1, async (files) => {
    const order = [];
    const slow = search(files, q(SLOW_PATTERN), { pageStallMs: 60_000 }).then(() => order.push('slow'));
    const quick = search(files, 'q=needle&glob=small/*', { pageStallMs: 60_000 }).then(() => order.push('quick'));
    await Promise.all([slow, quick]);
    assert.deepStrictEqual(order, ['quick', 'slow']);
  });
});

test('a search whose client went away stops at its next page', { timeout: 60_000 }, async () => {
  await withFiles(SLOW, 1, async (files, root) => {
    // The pages a search asks for, counted at the pool.
    let pages = 0;
    const request = files.pool.request.bind(files.pool);
    files.pool.request = (i, type, payload, options) => {
      if (type === MESSAGE.GREP_PAGE) pages++;
      return request(i, type, payload, options);
    };
    await search(files, q(SLOW_PATTERN), { pageStallMs: 60_000 });
    const whole = pages;
    assert.ok(whole > 10, `${whole} pages`);
    pages = 0;
    const socket = path.join(root, 'answer.sock');
    const served = new Promise((resolve) => {
      const server = net.createServer((connection) => {
        const body = grepAnswer(files.pool, searchOf(`mode=grep&color=false&decorate=false&${q(SLOW_PATTERN)}`), '/p', { pageStallMs: 60_000 });
        sendAnswer(connection, { status: 200, contentType: 'text/plain', body }, { errorAnswer: () => null, onError: () => {} }).then(() => {
          server.close();
          resolve();
        });
      });
      server.listen(socket, () => {
        const client = net.connect(socket);
        // The client goes as soon as the answer's head is there.
        client.once('data', () => client.destroy());
      });
    });
    await served;
    // What the worker still held is done before this one-file search.
    await search(files, 'q=needle&glob=small/*');
    assert.ok(pages < whole / 2, `${pages} of ${whole} pages`);
  });
});
