'use strict';
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const { socketPathForRoot } = require('../project');

const vectors = fs
  .readFileSync(path.join(__dirname, '../../tests/vectors/socket_paths.txt'), 'utf8')
  .split('\n')
  .filter((line) => line && !line.startsWith('#'))
  .map((line) => line.split(' '));

test('derives the socket path of the shared vectors', () => {
  assert.ok(vectors.length >= 3);
  for (const [hex, expected] of vectors) {
    assert.strictEqual(socketPathForRoot(Buffer.from(hex, 'hex')), expected, hex);
  }
});

test('a root that is not valid UTF-8 reaches the server as the client hashes it', () => {
  const [, expected] = vectors.find(([hex]) => hex === '2f61ff');
  const script = "process.stdout.write(require(process.argv[1]).resolveProject(process.env).socketPath)";
  const derived = execFileSync(
    'bash',
    ['-c', 'NUVRA_SEARCH_PROJECT_ROOT=$(printf "/a\\377") exec node -e "$0" "$1"', script, path.join(__dirname, '../project.js')],
    { env: { PATH: process.env.PATH } },
  ).toString();
  assert.strictEqual(derived, expected);
});
