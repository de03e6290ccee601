'use strict';
// A thread's memory given back once it has gone quiet: when the collection runs, and that it
// really shrinks V8's young generation on this runtime.
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { test } = require('node:test');

const { IdleCollector } = require('../idle-collector');
const { sleep, waitFor } = require('./support/project');

const QUIET_MS = 40;
// Long enough for a collection that is not meant to come to have come on a loaded machine.
const SPELLS = QUIET_MS * 4;

// A collector with a collection that counts itself and says it gave all back (or not).
function counting({ working, givesAllBack = true }) {
  const counted = { collections: 0 };
  const idle = new IdleCollector({
    quietMs: QUIET_MS,
    working,
    collect: () => {
      counted.collections++;
      return givesAllBack;
    },
  });
  return { idle, counted };
}

test('the collection comes a quiet spell after the last piece of work, never during one', async () => {
  let working = false;
  const { idle, counted } = counting({ working: () => working });
  idle.begin();
  await sleep(SPELLS);
  assert.equal(counted.collections, 0, 'a piece of work still going');
  idle.end();
  assert.ok(await waitFor(() => counted.collections === 1), 'after the work ended');
  await sleep(SPELLS);
  assert.equal(counted.collections, 1, 'once per quiet spell');

  working = true;
  idle.wait();
  await sleep(SPELLS);
  assert.equal(counted.collections, 1, 'while the background works');
  working = false;
  assert.ok(await waitFor(() => counted.collections === 2), 'once the background is done');

  idle.begin();
  idle.end();
  idle.close();
  await sleep(SPELLS);
  assert.equal(counted.collections, 2, 'closed');
});

test('a collection that did not give all back is tried again at the next quiet spells, four in all', async () => {
  const { idle, counted } = counting({ givesAllBack: false });
  idle.wait();
  assert.ok(await waitFor(() => counted.collections === 4));
  await sleep(SPELLS);
  assert.equal(counted.collections, 4);
  idle.wait();
  assert.ok(await waitFor(() => counted.collections === 5), 'work done: tried afresh');
  idle.close();
});

// Grows the young generation as a burst of work does, and lets go of 300 MiB of typed arrays
// as a saved index does, then lets a real collector go quiet; prints the young generation's
// size and the array buffers' in MiB before, and once both are small again (or after 16 s).
const BURST = `
const v8 = require('v8');
const { IdleCollector } = require(${JSON.stringify(path.join(__dirname, '..', 'idle-collector'))});
const young = () => v8.getHeapSpaceStatistics().find((space) => space.space_name === 'new_space').space_size / 1048576;
const buffers = () => process.memoryUsage().arrayBuffers / 1048576;
let arrays = Array.from({ length: 150 }, () => new Int32Array(1 << 19).fill(1));
let kept = [];
for (let i = 0; i < 3e6; i++) {
  kept.push({ i });
  if (kept.length > 300000) kept = [];
}
kept = null;
arrays = null;
const before = { young: young(), buffers: buffers() };
const idle = new IdleCollector({ quietMs: 3000 });
idle.begin();
idle.end();
const began = Date.now();
const poll = setInterval(() => {
  if ((young() > 2 || buffers() > 10) && Date.now() - began < 16000) return;
  clearInterval(poll);
  console.log(JSON.stringify({ before, after: { young: young(), buffers: buffers() }, ms: Date.now() - began }));
}, 200);
`;

test('the collection gives back the young generation a burst of work grew, and dead array buffers', () => {
  const run = spawnSync(process.execPath, ['-e', BURST], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const { before, after } = JSON.parse(run.stdout);
  assert.ok(before.young >= 16, `the burst grew the young generation to ${before.young} MiB`);
  assert.ok(before.buffers >= 290, `the burst left ${before.buffers} MiB of array buffers`);
  assert.ok(after.young <= 2, `young generation: ${before.young} MiB before, ${after.young} MiB after`);
  assert.ok(after.buffers <= 10, `array buffers: ${before.buffers} MiB before, ${after.buffers} MiB after`);
});
