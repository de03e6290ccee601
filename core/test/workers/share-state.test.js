'use strict';
// A share is an object of its own, made without a thread: two of them in one thread hold their
// own files, and the requests a worker answers are answered the same way here.
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');

const { MESSAGE } = require('../../protocol');
const { queryTerms } = require('../../rank/tokenize');
const { makeShare } = require('../../workers/share-state');

function tree(files) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvra-share-'));
  for (const [rel, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    fs.writeFileSync(path.join(root, rel), text);
  }
  return root;
}

test('two shares made in one thread hold their own files, and index and drop them apart', async () => {
  const first = tree({ 'a.py': 'def parse_config(text):\n    return text\n', 'b.py': 'x = 1\n' });
  const second = tree({ 'c.go': 'package c\n\nfunc Serve() {}\n' });
  try {
    const one = makeShare({ root: first, share: 0, shares: 1 });
    const two = makeShare({ root: second, share: 0, shares: 1 });
    const loaded = await one.handle(MESSAGE.LOAD, { paths: ['a.py', 'b.py'] });
    assert.strictEqual(loaded.verdicts.length, 2);
    await two.handle(MESSAGE.LOAD, { paths: ['c.go'] });
    const bytes = (share) => share.handle(MESSAGE.MEMORY, {}).then((memory) => memory.text);
    assert.strictEqual(await bytes(one), fs.statSync(path.join(first, 'a.py')).size + fs.statSync(path.join(first, 'b.py')).size);
    assert.strictEqual(await bytes(two), fs.statSync(path.join(second, 'c.go')).size);

    await one.handle(MESSAGE.BUILD_INDEX, {});
    await two.handle(MESSAGE.BUILD_INDEX, {});
    const indexed = async (share) => {
      for (;;) {
        const progress = await share.handle(MESSAGE.INDEX_PROGRESS, {});
        if (progress.indexed === progress.total) return progress.total;
        await new Promise((resolve) => setTimeout(resolve, 5));
      }
    };
    assert.strictEqual(await indexed(one), 2);
    assert.strictEqual(await indexed(two), 1);
    const holders = async (share, word) => (await share.handle(MESSAGE.RANK_STATS, { terms: queryTerms(word) })).df[0];
    assert.strictEqual(await holders(one, 'config'), 1);
    assert.strictEqual(await holders(two, 'config'), 0);
    assert.strictEqual(await holders(two, 'serve'), 1);

    await one.handle(MESSAGE.DROP, { paths: ['a.py'] });
    assert.strictEqual(await bytes(one), fs.statSync(path.join(first, 'b.py')).size);
    assert.strictEqual(await indexed(one), 1);
    assert.strictEqual(await holders(one, 'config'), 0);
    assert.strictEqual(await bytes(two), fs.statSync(path.join(second, 'c.go')).size);
    assert.strictEqual(one.busy(), false);
  } finally {
    fs.rmSync(first, { recursive: true, force: true });
    fs.rmSync(second, { recursive: true, force: true });
  }
});
