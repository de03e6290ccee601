'use strict';
// When an idle server stops: the setting as read from the environment, and the wait itself.
const assert = require('node:assert');
const { test } = require('node:test');

const { DEFAULT_SECONDS, IdleExit, idleTimeoutOf } = require('../idle-exit');
const { sleep } = require('./support/project');

// The wait's timer does not keep a process alive (the server's socket does): this does, meanwhile.
async function alive(body) {
  const keep = setInterval(() => {}, 1000);
  try {
    await body();
  } finally {
    clearInterval(keep);
  }
}

test('NUVRA_SEARCH_IDLE_TIMEOUT: whole seconds, 0 for never, anything else the default with a warning', () => {
  const byDefault = DEFAULT_SECONDS * 1000;
  const cases = [
    [undefined, byDefault, false],
    ['', byDefault, false],
    ['0', Infinity, false],
    ['90', 90_000, false],
    [' 600 ', 600_000, false],
    ['99999999999', 99999999999_000, false],
    ['1.5', byDefault, true],
    ['-5', byDefault, true],
    ['10s', byDefault, true],
    ['never', byDefault, true],
  ];
  for (const [text, ms, warned] of cases) {
    const { ms: got, warning } = idleTimeoutOf(text === undefined ? {} : { NUVRA_SEARCH_IDLE_TIMEOUT: text });
    assert.strictEqual(got, ms, String(text));
    assert.strictEqual(warning !== null, warned, String(text));
    if (warned) assert.match(warning, new RegExp(`^NUVRA_SEARCH_IDLE_TIMEOUT="${text.replace('.', '\\.')}" is not a whole number of seconds`));
  }
});

test('the idle time counts from the last answer, never while a request is being answered', () => alive(async () => {
  let idle = false;
  let fired = null;
  const stopped = new Promise((resolve) => (fired = resolve));
  const exit = new IdleExit({
    ms: 30,
    onIdle: () => {
      idle = true;
      fired();
    },
  });
  exit.start();
  exit.begin();
  // A request that takes many idle times to answer keeps the server.
  await sleep(200);
  assert.strictEqual(idle, false, 'stopped while a request was being answered');
  exit.end();
  await stopped;
  assert.strictEqual(idle, true);
}));

test('a closed wait, and one with no timeout, never stop the server', () => alive(async () => {
  const calls = [];
  const closed = new IdleExit({ ms: 10, onIdle: () => calls.push('closed') });
  closed.start();
  closed.close();
  const never = new IdleExit({ ms: Infinity, onIdle: () => calls.push('never') });
  never.start();
  assert.strictEqual(never.timer, null);
  // Timers fire in the order of their ends: the closed one's came first.
  const control = new Promise((resolve) => new IdleExit({ ms: 20, onIdle: resolve }).start());
  await control;
  assert.deepStrictEqual(calls, []);
}));
