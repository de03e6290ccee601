'use strict';
// The answer writer over a real Unix socket: failures before and after the head, backpressure.
const assert = require('node:assert');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { test } = require('node:test');

const { sendAnswer } = require('../../http/answer');
const { makeTree, sleep } = require('../support/project');

// Serves one connection with `serve(connection)` and resolves to what a client read, reading
// slowly when `slow` is set.
async function exchange(serve, { slow = false, raw = false } = {}) {
  const dir = makeTree();
  const socket = path.join(dir, 's.sock');
  const server = net.createServer(serve);
  await new Promise((resolve) => server.listen(socket, resolve));
  try {
    return await new Promise((resolve) => {
      const client = net.connect(socket);
      const chunks = [];
      client.on('data', async (data) => {
        chunks.push(data);
        if (slow) {
          client.pause();
          await sleep(1);
          client.resume();
        }
      });
      client.on('end', () => resolve(raw ? Buffer.concat(chunks) : Buffer.concat(chunks).toString()));
    });
  } finally {
    server.close();
    fs.rmSync(dir, { recursive: true });
  }
}

const errorAnswer = (error) => ({ status: 500, contentType: 'text/plain', body: `internal error: ${error.message}\n` });

test('a failure before the head is an error answer; after it, the answer says it is incomplete', async () => {
  const failing = (after) =>
    async function* body() {
      for (let i = 0; i < after; i++) yield `line ${i}\n`;
      throw new Error('boom');
    };
  const heard = [];
  const onError = (error) => heard.push(error.message);
  const early = await exchange((c) => sendAnswer(c, { status: 200, contentType: 'text/plain', body: failing(0)() }, { errorAnswer, onError }));
  assert.match(early, /^HTTP\/1\.0 500 Internal Server Error\r\n[^]*\r\n\r\ninternal error: boom\n$/);
  const late = await exchange((c) => sendAnswer(c, { status: 200, contentType: 'text/plain', body: failing(2)() }, { errorAnswer, onError }));
  assert.match(late, /^HTTP\/1\.0 200 OK\r\n[^]*\r\n\r\nline 0\nline 1\nerror: the answer is incomplete: boom\n$/);
  assert.deepStrictEqual(heard, ['boom', 'boom']);
});

test('waiting for a slow reader leaves no listener behind', async () => {
  const warnings = [];
  const onWarning = (warning) => warnings.push(warning);
  process.on('warning', onWarning);
  let counts = null;
  const piece = 'x'.repeat(64 * 1024 - 1) + '\n';
  try {
    const received = await exchange(async (connection) => {
      const base = connection.listenerCount('close');
      const body = (function* () {
        for (let i = 0; i < 200; i++) {
          yield piece;
          counts = Math.max(counts ?? 0, connection.listenerCount('close') - base, connection.listenerCount('drain'));
        }
      })();
      await sendAnswer(connection, { status: 200, contentType: 'text/plain', body }, { errorAnswer, onError: () => {} });
    }, { slow: true });
    assert.strictEqual(received.length - received.indexOf('\r\n\r\n') - 4, 200 * piece.length);
  } finally {
    process.off('warning', onWarning);
  }
  assert.ok(counts <= 1, `${counts} listeners`);
  assert.deepStrictEqual(warnings, []);
});

test('a client that goes away stops the body', async () => {
  let pulled = 0;
  let finished = false;
  const dir = makeTree();
  const socket = path.join(dir, 's.sock');
  let done;
  const sent = new Promise((resolve) => (done = resolve));
  const server = net.createServer(async (connection) => {
    connection.on('error', () => {});
    async function* body() {
      try {
        for (;;) {
          pulled++;
          yield 'y'.repeat(1 << 16);
          await sleep(1);
        }
      } finally {
        finished = true;
      }
    }
    await sendAnswer(connection, { status: 200, contentType: 'text/plain', body: body() }, { errorAnswer, onError: () => {} });
    done();
  });
  await new Promise((resolve) => server.listen(socket, resolve));
  try {
    const client = net.connect(socket);
    await new Promise((resolve) => client.once('data', resolve));
    client.destroy();
    await sent;
    assert.ok(finished, 'the body was not stopped');
    assert.ok(pulled < 1000);
  } finally {
    server.close();
    fs.rmSync(dir, { recursive: true });
  }
});

test('a byte of a file that is not UTF-8 goes out as the byte it was', async () => {
  // "n\xe9.c" as the server holds it (a lone surrogate for the byte), and a real character past
  // U+FFFF whose second half lies in the same range of code units.
  const body = ['n\udce9.c:1:1: x\n', '\ud83d\udc80 pair\n'];
  const bytes = await exchange((c) => sendAnswer(c, { status: 200, contentType: 'text/plain', body }, { errorAnswer, onError: () => {} }), { raw: true });
  const payload = bytes.subarray(bytes.indexOf('\r\n\r\n') + 4);
  assert.deepStrictEqual(payload, Buffer.concat([Buffer.from('n'), Buffer.from([0xe9]), Buffer.from('.c:1:1: x\n\u{1F480} pair\n')]));
});

test('a list of pieces goes out in order, and a failure after one that ends mid-line starts a line of its own', async () => {
  async function* body() {
    yield [Buffer.from('one\n'), 'tw\udce9\n', new Uint8Array(0)];
    yield [];
    yield [Buffer.from('three\n'), Buffer.from('four, cut'), new Uint8Array(0)];
    throw new Error('boom');
  }
  const bytes = await exchange((c) => sendAnswer(c, { status: 200, contentType: 'text/plain', body: body() }, { errorAnswer, onError: () => {} }), { raw: true });
  const payload = bytes.subarray(bytes.indexOf('\r\n\r\n') + 4);
  assert.deepStrictEqual(payload, Buffer.concat([Buffer.from('one\ntw'), Buffer.from([0xe9]), Buffer.from('\nthree\nfour, cut\nerror: the answer is incomplete: boom\n')]));
});
