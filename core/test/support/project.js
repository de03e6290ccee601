'use strict';
// Real trees and real servers for the server's tests.
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const { textBytes } = require('../../files/names');
const { parseQueryString } = require('../../http/request');
const { readSearchParams } = require('../../http/search-params');
const { SILENT } = require('../../log');
const { ProjectService } = require('../../project-service');

/** A temporary directory holding `files` (relative path -> text or Buffer). */
function makeTree(files = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvra-test-'));
  writeFiles(root, files);
  return root;
}

function writeFiles(root, files) {
  for (const [rel, content] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    fs.writeFileSync(path.join(root, rel), content);
  }
}

/** The tree, workers and mirror of `root`, loaded: { tree, pool, mirror, close() }. */
async function loadFiles(root, { workers = 2, watch = true } = {}) {
  const project = new ProjectService({ root, log: SILENT, workers, watch, cacheDir: null, buildAtLoad: false });
  await project.refresh();
  return { tree: project.tree, pool: project.pool, mirror: project.mirror, close: () => project.close() };
}

/** The search a query string asks for, read as the server reads it. */
const searchOf = (query) => readSearchParams(parseQueryString(query));

/** Every piece of an answer body, joined, as text. */
async function collect(body) {
  return (await collectBytes(body)).toString('utf8');
}

/** The bytes of an answer's body, as the answer writer sends its pieces (texts, bytes, lists of them). */
async function collectBytes(body) {
  const pieces = [];
  const bytesOf = (piece) => (typeof piece === 'string' ? textBytes(piece) : piece);
  for await (const piece of typeof body === 'string' ? [body] : body) pieces.push(...(Array.isArray(piece) ? piece.map(bytesOf) : [bytesOf(piece)]));
  return Buffer.concat(pieces);
}

/**
 * Sends `request` (bytes, or null for a probe) to the socket and resolves to everything that
 * came back before the server closed. `halfClose` shuts the sending side after the request.
 */
function ask(socket, request, { halfClose = false } = {}) {
  return new Promise((resolve) => {
    const connection = net.connect(socket);
    let answer = '';
    connection.on('data', (data) => (answer += data));
    connection.on('end', () => {
      connection.destroy();
      resolve(answer);
    });
    connection.on('error', () => resolve(answer));
    if (request === null) connection.end();
    else if (halfClose) connection.end(request);
    else connection.write(request);
  });
}

/** The body of an HTTP answer. */
const bodyOf = (answer) => answer.slice(answer.indexOf('\r\n\r\n') + 4);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Waits until `check()` is true, up to `ms`; returns its last value. */
async function waitFor(check, ms = 5000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = check();
    if (value || Date.now() > deadline) return value;
    await sleep(20);
  }
}

module.exports = { makeTree, writeFiles, loadFiles, searchOf, collect, collectBytes, ask, bodyOf, sleep, waitFor };
