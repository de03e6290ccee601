'use strict';
// The semantic stage in a running server: ranked answers are lexical, and say so in their first
// line (a field in JSON), while the model loads or when it cannot be had, and the log says why
// once; a grep never waits for it; once loaded, a question finds code that spells none of its
// words.
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');

const { modelChoice } = require('../../model/choice');
const { WEIGHTS } = require('../../rank/features');
const { SearchServer } = require('../../server');
const { ask, bodyOf, makeTree, waitFor } = require('../support/project');
const { fakeHub } = require('./load.test');

// Helpers for one server of `files` whose model is `choice`; its log lines are kept.
async function serve(files, choice) {
  const root = makeTree(files);
  const socket = path.join(root, 's.sock');
  const lines = [];
  const log = { path: null, info: (text) => lines.push(text), error: (text) => lines.push(text), close() {} };
  const server = new SearchServer({ root, socketPath: socket, workers: 2, log, model: choice });
  assert.strictEqual(await server.start(), true);
  const get = async (query) => bodyOf(await ask(socket, `GET /search?${query} HTTP/1.0\r\n\r\n`));
  return {
    lines,
    get,
    json: async (query) => JSON.parse(await get(`${query}&format=json`)),
    close: async () => {
      await server.stop();
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

const FILES = {
  'crypto/seal.go': 'package crypto\n\n// seal returns the ciphertext of plaintext under the key.\nfunc seal(key, plaintext []byte) []byte {\n\treturn xorKeyStream(key, plaintext)\n}\n',
  'http/serve.go': 'package http\n\n// serve answers each connection.\nfunc serve(conn Conn) {\n\tconn.Close()\n}\n',
};

test('a model the hub refuses, or one not in the cache offline: lexical answers that say so, the log once', async () => {
  const hub = await fakeHub(403);
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvra-hf-'));
  const cases = [
    [{ HF_HOME: home, HF_ENDPOINT: hub.endpoint }, /^note: ranked lexically: the model cannot be had: Xenova\/all-MiniLM-L6-v2 could not be had from the hub/],
    [{ HF_HOME: home, HF_HUB_OFFLINE: '1' }, /^note: ranked lexically: the model cannot be had: .* is not in the cache .* HF_HUB_OFFLINE is set/],
  ];
  try {
    for (const [env, note] of cases) {
      const server = await serve(FILES, modelChoice(env));
      try {
        // The first answer starts the load and does not wait for it.
        const first = await server.json('q=seal&mode=hybrid');
        assert.strictEqual(first.results[0].name, 'seal');
        await waitFor(() => server.lines.some((line) => line.includes('ranked answers are lexical')));
        for (const mode of ['semantic', 'hybrid']) {
          const text = await server.get(`q=${encodeURIComponent('how is the ciphertext made')}&mode=${mode}`);
          assert.match(text.split('\n')[0], note, mode);
          const plain = await server.get(`q=ciphertext&mode=${mode}&decorate=false&color=false`);
          assert.match(plain.split('\n')[0], note, mode);
          assert.match(plain, /crypto\/seal\.go/);
          const json = await server.json(`q=ciphertext&mode=${mode}`);
          assert.strictEqual(json.semantic.state, 'unavailable');
          assert.match(json.semantic.note, note);
          assert.ok(!json.stages.includes('semantic'));
          assert.strictEqual(json.results[0].name, 'seal');
        }
        // The default mode asks for the model for the kinds of query whose fitted weight of its
        // cosine is above 0, and says so for those only.
        for (const [kind, query] of [['identifier', 'ciphertext'], ['keywords', 'ciphertext plaintext'], ['question', 'how is the ciphertext made']]) {
          const json = await server.json(`q=${encodeURIComponent(query)}`);
          const wanted = WEIGHTS.rerank[kind]['evidence-cosine'] > 0;
          assert.strictEqual(json.semantic?.state, wanted ? 'unavailable' : undefined, kind);
          const text = await server.get(`q=${encodeURIComponent(query)}&decorate=false&color=false`);
          assert.strictEqual(note.test(text.split('\n')[0]), wanted, kind);
          assert.strictEqual(json.results[0].name, 'seal', kind);
        }
        // Asked for lexically, nothing is said of the model.
        assert.strictEqual((await server.json('q=ciphertext&mode=lexical')).semantic, undefined);
        assert.match((await server.get('q=ciphertext&mode=lexical&decorate=false&color=false')).split('\n')[0], /^1\. crypto\/seal\.go/);
        assert.strictEqual(server.lines.filter((line) => line.includes('ranked answers are lexical')).length, 1);
      } finally {
        await server.close();
      }
    }
  } finally {
    hub.close();
    fs.rmSync(home, { recursive: true, force: true });
  }
});

test('while the model loads, a grep and a ranked search answer at once; turned off, nothing is said unless asked', async () => {
  // A hub that never answers: the model stays loading.
  const hub = await fakeHub(null);
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvra-hf-'));
  const server = await serve(FILES, modelChoice({ HF_HOME: home, HF_ENDPOINT: hub.endpoint }));
  try {
    const first = await server.json('q=ciphertext&mode=semantic');
    assert.strictEqual(first.semantic.state, 'loading');
    assert.match(first.semantic.note, /^note: ranked lexically: the model Xenova\/all-MiniLM-L6-v2 is loading/);
    assert.strictEqual(first.results[0].name, 'seal');
    await waitFor(() => server.lines.some((line) => line.includes('semantic stage: loading')));
    const grep = await server.get('q=ciphertext&mode=grep&decorate=false&color=false');
    assert.match(grep, /crypto\/seal\.go/);
    assert.doesNotMatch(grep, /note:/);
    assert.strictEqual((await server.json('q=ciphertext&mode=hybrid')).semantic.state, 'loading');
  } finally {
    await server.close();
    hub.close();
    fs.rmSync(home, { recursive: true, force: true });
  }
  const off = await serve(FILES, modelChoice({ NUVRA_SEARCH_MODEL: 'none' }));
  try {
    assert.strictEqual((await off.json('q=ciphertext')).semantic?.note, undefined);
    assert.strictEqual((await off.json('q=ciphertext%20plaintext')).semantic?.note, undefined);
    assert.match((await off.get('q=ciphertext&decorate=false&color=false')).split('\n')[0], /^1\. crypto\/seal\.go/);
    assert.match((await off.get('q=ciphertext&mode=semantic&decorate=false')).split('\n')[0], /^note: ranked lexically: the semantic stage is off \(NUVRA_SEARCH_MODEL=none\)/);
  } finally {
    await off.close();
  }
});

// Functions that all take a key, twelve look-ups and one, seal, that the question asks for,
// though it spells neither "encrypt" nor "message": lexically near-equals, the look-ups first.
function keyedTree() {
  const files = { 'zcrypto/seal.go': 'package zcrypto\n\n// seal returns the ciphertext of the plaintext, a nonce before it, a tag after it.\nfunc seal(key string, nonce, plaintext []byte) []byte {\n\tstream := newStream(key, nonce)\n\treturn stream.xor(plaintext)\n}\n' };
  const topics = ['cache', 'table', 'index', 'store', 'map', 'row', 'column', 'bucket', 'shard', 'record', 'tree', 'list'];
  for (const topic of topics) {
    files[`data/${topic}.go`] = `package data\n\n// ${topic}Get looks the key up${' among the values held'.repeat(topics.indexOf(topic))}.\nfunc ${topic}Get(key string) string {\n\treturn ${topic}[key]\n}\n`;
  }
  return files;
}

test('a question whose words the code does not spell: the model brings the answer into the top 10', async () => {
  const server = await serve(keyedTree(), modelChoice(process.env));
  const question = encodeURIComponent('how do I encrypt a message with a key');
  const rankOfSeal = async (mode) => (await server.json(`q=${question}&mode=${mode}&k=20`)).results.findIndex((r) => r.name === 'seal') + 1;
  try {
    const lexical = await rankOfSeal('lexical');
    assert.ok(lexical > 10, `lexically ${lexical}`);
    for (;;) {
      const answer = await server.json('q=key&mode=semantic');
      if (answer.semantic.state === 'ready') break;
      assert.strictEqual(answer.semantic.state, 'loading');
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.strictEqual(await rankOfSeal('semantic'), 1);
    // Fused with the first stage, at the model's small weight, it comes into the top 10 too.
    const hybrid = await rankOfSeal('hybrid&rerank=false');
    assert.ok(hybrid > 0 && hybrid <= 10, `hybrid ${hybrid}, lexical ${lexical}`);
    // Every candidate that reached the later stages carries the model's cosine.
    const explained = await server.json(`q=${question}&mode=hybrid&explain=true`);
    assert.ok(explained.results.every((r) => r.explain.signals.some((s) => s.signal === 'cosine')));
    assert.ok(explained.stages.includes('semantic'));
  } finally {
    await server.close();
  }
});
