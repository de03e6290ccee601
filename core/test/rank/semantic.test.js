'use strict';
// The semantic stage: the embedding script gives the same file from the same input, and a
// question whose words the code never spells finds its definition through the embedding.
const assert = require('node:assert');
const crypto = require('node:crypto');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');

const { cosine, embedding, meanVector, neighbours } = require('../../rank/embedding');
const { SearchServer } = require('../../server');
const { ask, bodyOf, makeTree } = require('../support/project');

const TRAIN = path.join(__dirname, '..', '..', '..', 'tools', 'train-embedding.js');
const FIXTURES = path.join(__dirname, 'fixtures', 'chunker');

test('the embedding script reproduces its file from the same input', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvra-embedding-'));
  try {
    const sums = ['a.bin', 'b.bin'].map((name) => {
      const out = path.join(dir, name);
      execFileSync(process.execPath, [TRAIN, out, FIXTURES, '--vocabulary', '64', '--dimensions', '8']);
      return crypto.createHash('sha256').update(fs.readFileSync(out)).digest('hex');
    });
    assert.strictEqual(sums[0], sums[1]);
    assert.strictEqual(sums[0], 'a6bad972c3e771c53bb7ad8ca5ed2d47124468adb85bd841d330cb655555c811');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the shipped embedding puts related code words near each other', () => {
  const model = embedding();
  const near = (a, b) => cosine(meanVector(model, [a]), meanVector(model, [b]));
  assert.ok(near('encrypt', 'decrypt') > 0.8);
  assert.ok(near('encrypt', 'decrypt') > near('encrypt', 'goroutin') + 0.3);
  assert.ok(neighbours(model, 'compress', 3, 0.7).some((n) => n.piece === 'decompress'));
  assert.strictEqual(meanVector(model, ['no-such-piece']), null);
});

test('a question whose words the code never spells finds its definition through the embedding', async () => {
  const layout = {
    'crypto/seal.go': [
      'package crypto',
      '',
      '// seal returns the ciphertext of plaintext under the key and the nonce.',
      'func seal(key, nonce, plaintext []byte) []byte {',
      '\treturn xorKeyStream(key, nonce, plaintext)',
      '}',
      '',
    ].join('\n'),
    'http/server.go': 'package http\n\n// serve answers each connection.\nfunc serve(conn Conn) {\n\tconn.Close()\n}\n',
    'sort/sort.go': 'package sort\n\n// Ints sorts a slice of ints.\nfunc Ints(x []int) {\n\tquick(x)\n}\n',
  };
  const root = makeTree(layout);
  const socket = path.join(root, 's.sock');
  const server = new SearchServer({ root, socketPath: socket, workers: 2 });
  assert.strictEqual(await server.start(), true);
  const names = async (query, mode) => {
    const target = `/search?q=${encodeURIComponent(query)}&format=json${mode ? `&mode=${mode}` : ''}`;
    return JSON.parse(bodyOf(await ask(socket, `GET ${target} HTTP/1.0\r\n\r\n`))).results.map((r) => r.name);
  };
  try {
    // Neither "encrypt" nor "message" is in the code: BM25 alone finds nothing.
    assert.deepStrictEqual(await names('encrypt message', 'lexical'), []);
    assert.strictEqual((await names('encrypt message', 'semantic'))[0], 'seal');
    // A question goes through the embedding by default.
    assert.strictEqual((await names('how do I encrypt a message'))[0], 'seal');
  } finally {
    await server.stop();
    fs.rmSync(root, { recursive: true, force: true });
  }
});
