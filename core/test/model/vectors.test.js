'use strict';
// The chunks' vectors: 8-bit, at most 400 bytes a chunk, made on demand in the share that holds
// the chunks, saved with its cache and read back at a restart, and let go with their file.
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');

const { modelChoice } = require('../../model/choice');
const { VectorStore } = require('../../model/vector-store');
const { normaliseRows } = require('../../model/normalise');
const { MESSAGE } = require('../../protocol');
const { queryTerms } = require('../../rank/tokenize');
const { makeShare } = require('../../workers/share-state');

test('an 8-bit vector keeps the cosine within a hundredth, in at most 400 bytes a chunk', () => {
  const d = 384;
  const store = new VectorStore();
  store.useModel('m', d);
  // Vectors of a seeded generator, one the query.
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31) * 2 - 1;
  const vectors = normaliseRows(Float32Array.from({ length: 101 * d }, random), d);
  const query = vectors.subarray(100 * d);
  for (let i = 0; i < 100; i++) store.put('a.go', i, vectors, i);
  for (let i = 0; i < 100; i++) {
    let exact = 0;
    for (let k = 0; k < d; k++) exact += query[k] * vectors[i * d + k];
    assert.ok(Math.abs(store.cosine(query, store.slotOf('a.go', i)) - exact) < 0.01);
  }
  const snapshot = store.snapshot();
  const { keys, values, scales } = snapshot;
  assert.ok((keys.byteLength + values.byteLength + scales.byteLength) / 100 <= 400);
  // Read back, they are the same; into a store of vectors made otherwise, they are not taken.
  const back = new VectorStore();
  back.restore(snapshot, (p) => p === 'a.go');
  assert.strictEqual(back.cosine(query, back.slotOf('a.go', 7)), store.cosine(query, store.slotOf('a.go', 7)));
  const other = new VectorStore();
  other.useModel('m, made another way', d);
  other.restore(snapshot);
  assert.strictEqual(other.slotOf('a.go', 7), undefined);
  // Another model's vectors are let go, not mixed in.
  store.useModel('other', d);
  assert.strictEqual(store.slotOf('a.go', 0), undefined);
});

const FILES = {
  'crypto/seal.go': 'package crypto\n\n// seal encrypts plaintext under the key.\nfunc seal(key, plaintext []byte) []byte {\n\treturn xor(key, plaintext)\n}\n\n// open decrypts a sealed box with the key.\nfunc open(key, box []byte) []byte {\n\treturn xor(key, box)\n}\n',
  'net/dial.go': 'package net\n\n// Dial connects to the address with the key.\nfunc Dial(address, key string) Conn {\n\treturn nil\n}\n',
};

function tree() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvra-vectors-'));
  for (const [rel, text] of Object.entries(FILES)) {
    fs.mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    fs.writeFileSync(path.join(root, rel), text);
  }
  return root;
}

// A share of `root` with its index built and the model loaded.
async function readyShare(root, cacheFile) {
  const share = makeShare({ root, share: 0, shares: 1, cacheFile });
  const paths = Object.keys(FILES);
  const stats = paths.map((rel) => fs.statSync(path.join(root, rel)));
  const restored = fs.existsSync(cacheFile)
    ? await share.handle(MESSAGE.RESTORE, {
        paths,
        sizes: Float64Array.from(stats, (s) => s.size),
        mtimes: Float64Array.from(stats, (s) => s.mtimeMs),
        ctimes: Float64Array.from(stats, (s) => s.ctimeMs),
        inos: Float64Array.from(stats, (s) => s.ino),
      })
    : null;
  if (restored === null || restored.restored !== paths.length) await share.handle(MESSAGE.LOAD, { paths });
  await share.handle(MESSAGE.BUILD_INDEX, {});
  await share.handle(MESSAGE.MODEL_LOAD, { choice: modelChoice(process.env), progress: null });
  return share;
}

// The share's chunks that hold "key", as the main thread asks for their cosines.
async function candidates(share) {
  const terms = queryTerms('key');
  const stats = await share.handle(MESSAGE.RANK_STATS, { terms });
  const global = { count: stats.count, avgLength: stats.totalLength / stats.count, df: stats.df };
  const { results } = await share.handle(MESSAGE.RANK, { search: { query: 'key', terms, global, k: 10, globs: [] } });
  return results.map(({ path: p, start, end, name, docStart }) => ({ path: p, start, end, name, docStart }));
}

test('vectors are made once, saved with the share, read back at a restart, and dropped with their file', async () => {
  const root = tree();
  const cacheFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'nuvra-vectors-cache-')), 'share-0-of-1.idx');
  try {
    const first = await readyShare(root, cacheFile);
    const chunks = await candidates(first);
    assert.strictEqual(chunks.length, 3);
    const query = 'how is a message encrypted';
    const made = await first.handle(MESSAGE.COSINES, { query, chunks });
    assert.strictEqual(made.loaded, true);
    assert.strictEqual(made.embedded, 3);
    assert.ok(made.cosines.every((c) => c > -1 && c < 1));
    // The seal chunk is nearer the question than the dial one.
    const at = (name) => chunks.findIndex((c) => c.name === name);
    assert.ok(made.cosines[at('seal')] > made.cosines[at('Dial')]);
    assert.strictEqual((await first.handle(MESSAGE.COSINES, { query, chunks })).embedded, 0);
    await first.handle(MESSAGE.SAVE, { onlyIfChanged: false });

    // Restarted: the vectors come back with the share's cache, the same cosines without a model run.
    const second = await readyShare(root, cacheFile);
    const again = await second.handle(MESSAGE.COSINES, { query, chunks: await candidates(second) });
    assert.strictEqual(again.embedded, 0);
    assert.deepStrictEqual(Array.from(again.cosines), Array.from(made.cosines));

    // A changed file's vectors go; the other file's stay.
    fs.writeFileSync(path.join(root, 'net/dial.go'), FILES['net/dial.go'].replace('connects to', 'opens a connection to'));
    await second.handle(MESSAGE.LOAD, { paths: ['net/dial.go'] });
    assert.strictEqual((await second.handle(MESSAGE.COSINES, { query, chunks: await candidates(second) })).embedded, 1);
    // A dropped file's vectors go: back again, it is embedded again.
    const held = async () => (await second.handle(MESSAGE.MEMORY, {})).vectors;
    const before = await held();
    await second.handle(MESSAGE.DROP, { paths: ['crypto/seal.go'] });
    assert.strictEqual(await held(), before - 2 * (384 + 4));
    await second.handle(MESSAGE.LOAD, { paths: ['crypto/seal.go'] });
    assert.strictEqual((await second.handle(MESSAGE.COSINES, { query, chunks: await candidates(second) })).embedded, 2);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
    fs.rmSync(path.dirname(cacheFile), { recursive: true, force: true });
  }
});

test('a share without the model says so, and gives no cosine', async () => {
  const root = tree();
  try {
    const share = makeShare({ root, share: 0, shares: 1 });
    await share.handle(MESSAGE.LOAD, { paths: Object.keys(FILES) });
    await share.handle(MESSAGE.BUILD_INDEX, {});
    const answer = await share.handle(MESSAGE.COSINES, { query: 'key', chunks: await candidates(share) });
    assert.strictEqual(answer.loaded, false);
    assert.ok(answer.cosines.every(Number.isNaN));
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
