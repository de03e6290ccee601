'use strict';
// The semantic stage's model, loaded as a user names it: by its hub name (from the hub client's
// cache, downloaded there once), from a folder, as a static model of a tokenizer and a matrix;
// and every way it cannot be had, as one error with a code and a reason.
const assert = require('node:assert');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');

const { modelChoice, DEFAULT_MODEL } = require('../../model/choice');
const { loadModel } = require('../../model/load');

const cosine = (vectors, d, a, b) => {
  let dot = 0;
  for (let k = 0; k < d; k++) dot += vectors[a * d + k] * vectors[b * d + k];
  return dot;
};

/** A local stand-in for the hub that answers every request with `status` (or never, when null). */
async function fakeHub(status) {
  const server = http.createServer((request, response) => {
    if (status !== null) response.writeHead(status).end('no');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { endpoint: `http://127.0.0.1:${server.address().port}`, close: () => server.close() && server.closeAllConnections() };
}

const scratch = () => fs.mkdtempSync(path.join(os.tmpdir(), 'nuvra-model-'));

test('the environment names the model: a hub name, a folder, none; HF_HOME, HF_HUB_OFFLINE, HF_ENDPOINT', () => {
  const cases = [
    [{}, { kind: 'hub', name: DEFAULT_MODEL, offline: false }],
    [{ NUVRA_SEARCH_MODEL: ' none ' }, { kind: 'none' }],
    [{ NUVRA_SEARCH_MODEL: 'NONE' }, { kind: 'none' }],
    [{ NUVRA_SEARCH_MODEL: 'org/model', HF_HUB_OFFLINE: '1' }, { kind: 'hub', name: 'org/model', offline: true }],
    [{ NUVRA_SEARCH_MODEL: '/models/mine', HF_HUB_OFFLINE: '0' }, { kind: 'folder', name: '/models/mine', offline: false }],
    [{ NUVRA_SEARCH_MODEL: './mine' }, { kind: 'folder', name: path.resolve('mine') }],
    [{ HF_HOME: '/x/hf' }, { cacheDir: '/x/hf/hub' }],
    [{ XDG_CACHE_HOME: '/x/cache' }, { cacheDir: '/x/cache/huggingface/hub' }],
    [{ HF_ENDPOINT: 'http://127.0.0.1:9/' }, { endpoint: 'http://127.0.0.1:9/' }],
    [{}, { endpoint: 'https://huggingface.co/' }],
  ];
  for (const [env, expected] of cases) {
    const choice = modelChoice(env);
    for (const [key, value] of Object.entries(expected)) assert.strictEqual(choice[key], value, `${JSON.stringify(env)}: ${key}`);
  }
});

test('the default model loads by name and puts a question near the code that answers it', async () => {
  const model = await loadModel(modelChoice(process.env));
  assert.strictEqual(model.dimensions, 384);
  const texts = ['how do I terminate a running process', 'func Kill(pid int, sig Signal) error { return syscall.Kill(pid, sig) }', 'func ParseFloat(s string) (float64, error)'];
  const vectors = await model.embed(texts);
  assert.strictEqual(vectors.length, 3 * 384);
  // Unit length: a dot product is the cosine.
  assert.ok(Math.abs(cosine(vectors, 384, 0, 0) - 1) < 1e-4);
  assert.ok(cosine(vectors, 384, 0, 1) > cosine(vectors, 384, 0, 2) + 0.1);
  // A text's vector is the same alone and beside others: which candidates a worker is asked
  // for at once changes no order.
  assert.deepStrictEqual(await model.embed([texts[0]]), vectors.subarray(0, 384));
});

test('a folder that holds the model loads as the same model; one that holds none is refused with a code', async () => {
  const byName = await loadModel(modelChoice(process.env));
  const cached = path.join(modelChoice(process.env).cacheDir, DEFAULT_MODEL);
  const dir = scratch();
  try {
    const folder = path.join(dir, 'my-model');
    fs.cpSync(cached, folder, { recursive: true });
    const own = await loadModel(modelChoice({ NUVRA_SEARCH_MODEL: folder, HF_HOME: path.join(dir, 'empty'), HF_HUB_OFFLINE: '1' }));
    const text = ['open a file for reading'];
    const [a, b] = [await byName.embed(text), await own.embed(text)];
    assert.ok(cosine(new Float32Array([...a, ...b]), 384, 0, 1) > 0.9999);
    for (const broken of [path.join(dir, 'missing'), (fs.mkdirSync(path.join(dir, 'empty-folder')), path.join(dir, 'empty-folder'))]) {
      await assert.rejects(loadModel(modelChoice({ NUVRA_SEARCH_MODEL: broken })), (error) => error.code === 'MODEL_UNAVAILABLE' && error.message.includes(broken));
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// A safetensors file of one matrix `values` (rows x columns), in `dtype` F32 or F16.
function writeSafetensors(file, rows, columns, values, dtype) {
  const width = dtype === 'F32' ? 4 : 2;
  const data = Buffer.alloc(rows * columns * width);
  for (let i = 0; i < values.length; i++) {
    if (dtype === 'F32') data.writeFloatLE(values[i], i * 4);
    else {
      // Values that are multiples of 1/1024 in [-1, 1] are exact in float16.
      const v = values[i];
      const sign = v < 0 ? 0x8000 : 0;
      const a = Math.abs(v);
      if (a === 0) data.writeUInt16LE(sign, i * 2);
      else {
        const e = Math.floor(Math.log2(a));
        data.writeUInt16LE(sign | ((e + 15) << 10) | Math.round((a / 2 ** e - 1) * 1024), i * 2);
      }
    }
  }
  const head = Buffer.from(JSON.stringify({ __metadata__: {}, embeddings: { dtype, shape: [rows, columns], data_offsets: [0, data.length] } }));
  const length = Buffer.alloc(8);
  length.writeBigUInt64LE(BigInt(head.length));
  fs.writeFileSync(file, Buffer.concat([length, head, data]));
}

test('a static model (a served tokenizer and a matrix) embeds a text as the mean of its tokens rows', async () => {
  const cached = path.join(modelChoice(process.env).cacheDir, DEFAULT_MODEL);
  const dir = scratch();
  try {
    const tokenizer = JSON.parse(fs.readFileSync(path.join(cached, 'tokenizer.json'), 'utf8'));
    const rows = Object.keys(tokenizer.model.vocab).length;
    const columns = 4;
    // Each token's row says its id: row i is (i mod 7, i mod 5, 1, -(i mod 3)) / 8.
    const values = new Float32Array(rows * columns);
    for (let i = 0; i < rows; i++) values.set([(i % 7) / 8, (i % 5) / 8, 1 / 8, -(i % 3) / 8], i * columns);
    const { AutoTokenizer } = require('@huggingface/transformers');
    const ids = (await AutoTokenizer.from_pretrained(DEFAULT_MODEL)).encode('parse the config', { add_special_tokens: false });
    const mean = [0, 1, 2, 3].map((k) => ids.reduce((n, id) => n + values[id * columns + k], 0) / ids.length);
    const norm = Math.hypot(...mean);
    for (const dtype of ['F32', 'F16']) {
      const folder = path.join(dir, `static-${dtype}`);
      fs.mkdirSync(folder);
      fs.copyFileSync(path.join(cached, 'tokenizer.json'), path.join(folder, 'tokenizer.json'));
      fs.copyFileSync(path.join(cached, 'tokenizer_config.json'), path.join(folder, 'tokenizer_config.json'));
      writeSafetensors(path.join(folder, 'model.safetensors'), rows, columns, values, dtype);
      const model = await loadModel(modelChoice({ NUVRA_SEARCH_MODEL: folder }));
      assert.strictEqual(model.dimensions, columns);
      const vector = await model.embed(['parse the config']);
      mean.forEach((m, k) => assert.ok(Math.abs(vector[k] - m / norm) < 1e-6, `${dtype} ${k}: ${vector[k]} against ${m / norm}`));
    }
    // A matrix cut short is refused.
    const cut = path.join(dir, 'static-F32', 'model.safetensors');
    fs.truncateSync(cut, fs.statSync(cut).size - 8);
    await assert.rejects(loadModel(modelChoice({ NUVRA_SEARCH_MODEL: path.dirname(cut) })), (error) => error.code === 'MODEL_UNAVAILABLE' && /cut short/.test(error.message));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('offline, the model loads from the cache, and one not there is unavailable; so is one the hub refuses', async () => {
  const dir = scratch();
  const hub = await fakeHub(403);
  try {
    const cached = modelChoice(process.env);
    const offline = await loadModel({ ...cached, offline: true, endpoint: `${hub.endpoint}/` });
    assert.strictEqual(offline.dimensions, 384);
    const cases = [
      [{ HF_HOME: dir, HF_HUB_OFFLINE: '1' }, /not in the cache .* HF_HUB_OFFLINE is set/],
      [{ HF_HOME: dir, HF_ENDPOINT: hub.endpoint }, /could not be had from the hub/],
      [{ HF_HOME: dir, HF_ENDPOINT: hub.endpoint, NUVRA_SEARCH_MODEL: 'someone/not-served' }, /someone\/not-served could not be had/],
    ];
    for (const [env, reason] of cases) {
      await assert.rejects(loadModel(modelChoice(env)), (error) => error.code === 'MODEL_UNAVAILABLE' && reason.test(error.message), JSON.stringify(env));
    }
  } finally {
    hub.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

module.exports = { fakeHub };
