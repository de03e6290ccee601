'use strict';
// What could not be read is said, never passed over in silence: files that may not be opened,
// directories that may not be listed or entered, the project root itself. The server runs as a
// user the permissions bind: as root, as "nobody".
const assert = require('node:assert');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const { ask, bodyOf, makeTree, waitFor } = require('./support/project');

const START = path.join(__dirname, '..', 'start-server.js');
const NOBODY = 65534;
const asRoot = process.getuid() === 0;
const get = (target) => `GET ${target} HTTP/1.0\r\nHost: l\r\n\r\n`;

// A server for `root` as a user the permissions bind, its socket and cache in a place it may write.
async function withServer(root, body) {
  const place = makeTree();
  if (asRoot) fs.chownSync(place, NOBODY, NOBODY);
  const socket = path.join(place, 's.sock');
  const child = spawn(process.execPath, [START, '--serve'], {
    cwd: place,
    stdio: 'ignore',
    ...(asRoot ? { uid: NOBODY, gid: NOBODY } : {}),
    env: { PATH: process.env.PATH, NUVRA_SEARCH_PROJECT_ROOT: root, NUVRA_SEARCH_SOCKET_PATH: socket, XDG_CACHE_HOME: place, NUVRA_SEARCH_MODEL: 'none' },
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  try {
    assert.ok(await waitFor(() => fs.existsSync(socket)), 'the server did not start');
    await body((target) => ask(socket, get(target)).then(bodyOf));
  } finally {
    child.kill('SIGTERM');
    await exited;
    fs.rmSync(place, { recursive: true, force: true });
  }
}

const plain = '&color=false&decorate=false';

test('unreadable files and directories are counted in every answer', async () => {
  const root = makeTree({ 'a.txt': 'needle\n', 'shut.txt': 'needle\n', 'locked/b.txt': 'needle\n', 'listed/c.txt': 'needle\n', 'listed/deeper/d.txt': 'needle\n' });
  fs.chmodSync(root, 0o755);
  fs.chmodSync(path.join(root, 'shut.txt'), 0o000);
  fs.chmodSync(path.join(root, 'locked'), 0o000);
  // Its names may be read, nothing in it looked at.
  fs.chmodSync(path.join(root, 'listed'), 0o444);
  try {
    await withServer(root, async (search) => {
      const cases = [
        ['grep', `/search?q=needle&mode=grep${plain}`, 'a.txt:1:1: needle\n1 match in 1 file; 2 files not searched: 2 unreadable; 2 directories could not be read\n'],
        ['ranked', `/search?q=needle${plain}`, /^note: 2 directories and 2 files could not be read: what they hold is not searched\n/],
      ];
      for (const [name, target, expected] of cases) {
        const answer = await search(target);
        if (typeof expected === 'string') assert.strictEqual(answer, expected, name);
        else assert.match(answer, expected, name);
      }
      const grep = JSON.parse(await search('/search?q=needle&mode=grep&format=json'));
      assert.deepStrictEqual(grep.notSearched, { tooLarge: 0, unreadable: 2, textBeforeBinary: 0, unreadableDirectories: 2 });
      const ranked = JSON.parse(await search('/search?q=needle&format=json'));
      assert.deepStrictEqual([ranked.unreadable.files, ranked.unreadable.directories], [2, 2]);
    });
  } finally {
    fs.chmodSync(path.join(root, 'listed'), 0o755);
    fs.chmodSync(path.join(root, 'locked'), 0o755);
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('a project root that may be entered but not listed answers that it could not be read', async () => {
  const root = makeTree({ 'a.txt': 'needle\n' });
  fs.chmodSync(root, 0o311);
  try {
    await withServer(root, async (search) => {
      assert.strictEqual(await search(`/search?q=needle&mode=grep${plain}`), '0 matches in 0 files; 1 directory could not be read\n');
      assert.strictEqual(await search(`/search?q=needle${plain}`), 'note: 1 directory could not be read: what it holds is not searched\nno results\n');
    });
  } finally {
    fs.chmodSync(root, 0o700);
    fs.rmSync(root, { recursive: true, force: true });
  }
});
