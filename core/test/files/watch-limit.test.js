'use strict';
// A tree larger than the system's watches allow, in a user namespace of its own whose limit of
// inotify watches is set low: the server says how many directories go unwatched, and still
// finds the changes made there.
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const { makeTree } = require('../support/project');

const WATCHES = 8;
const DIRS = 20;

// Runs in the namespace: a server over the tree, a change in its last directory, the log.
const script = `
const path = require('path');
const { SearchServer } = require(${JSON.stringify(path.join(__dirname, '..', '..', 'server'))});
const { collect, searchOf, writeFiles } = require(${JSON.stringify(path.join(__dirname, '..', 'support', 'project'))});
(async () => {
  const root = process.argv[1];
  const lines = [];
  const log = { info: (text) => lines.push(text), error: (text, error) => lines.push(text + ': ' + error), close() {} };
  const server = new SearchServer({ root, socketPath: path.join(root, 's.sock'), workers: 1, log });
  await server.start();
  await server.project.refresh();
  writeFiles(root, { 'd${DIRS - 1}/new.txt': 'found after the change\\n' });
  await server.project.refresh();
  const { body } = server.grepAnswer(searchOf('q=after%20the%20change&mode=grep&decorate=false&color=false'));
  lines.push('answer: ' + (await collect(body)));
  await server.stop();
  console.log(JSON.stringify(lines));
})();
`;

test('directories past the limit of watches are named in the log, and their changes still found', (t) => {
  const limit = path.join('/proc/sys/user/max_inotify_watches');
  const probe = spawnSync('unshare', ['-U', '-r', 'sh', '-c', `echo ${WATCHES} > ${limit}`]);
  if (probe.status !== 0) return t.skip('no user namespace with its own limit of watches can be made here');
  const root = makeTree(Object.fromEntries(Array.from({ length: DIRS }, (_, i) => [`d${i}/f.txt`, `file ${i}\n`])));
  try {
    const run = spawnSync('unshare', ['-U', '-r', 'sh', '-c', `echo ${WATCHES} > ${limit} && exec "$0" -e "$1" "$2"`, process.execPath, script, root], { encoding: 'utf8' });
    assert.strictEqual(run.status, 0, run.stderr);
    const lines = JSON.parse(run.stdout);
    const note = lines.find((line) => line.includes('not watched'));
    assert.ok(note, lines.join('\n'));
    assert.match(note, new RegExp(`^${DIRS + 1 - WATCHES} of ${DIRS + 1} directories are not watched: the system's limit of watches \\(fs\\.inotify\\.max_user_watches\\) was reached; changes there are found by reading them again before each search$`));
    assert.ok(lines.includes(`answer: d${DIRS - 1}/new.txt:1:7: found after the change\n1 match in 1 file\n`), lines.join('\n'));
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
