'use strict';
// The C library's allocator settings the server runs with, which can only be given to a process
// as it starts: the server runs as a child of the process the client started, which stays
// its stand-in (signals, exit status) for as long as the server runs.
//
// Why: an index build allocates and frees gigabytes of large typed arrays. By default glibc
// raises its threshold for handing a large block straight back to the system each time one is
// freed, and then keeps much of what the build let go; with a fixed threshold each large block
// is mapped and given back. Huge pages make the first touch of new memory, which the load, the
// build and a restart all pay for every page, several times cheaper. A lower threshold (128
// KiB) kept less after a build but made every grep page fresh memory.
const { spawn } = require('child_process');

// Huge pages; blocks of 4 MiB and more mapped and given back as they are freed; and up to 64
// MiB left free at the top of a heap rather than given back and touched afresh at once (the
// pages a grep answer is written into come and go by the hundred).
const TUNABLES = { 'glibc.malloc.hugetlb': '1', 'glibc.malloc.mmap_threshold': '4194304', 'glibc.malloc.trim_threshold': '67108864' };
const CHILD_FLAG = '--with-allocator-settings';
const PASSED_ON = ['SIGINT', 'SIGHUP', 'SIGTERM'];

/** Whether this process runs on glibc, the C library that reads these settings. */
function runsOnGlibc() {
  try {
    return process.platform === 'linux' && Boolean(process.report?.getReport().header.glibcVersionRuntime);
  } catch {
    return false;
  }
}

/**
 * `current` (a GLIBC_TUNABLES value, or undefined) with the server's settings added: a setting
 * the user gave keeps the user's value.
 */
function withServerTunables(current) {
  const given = (current ?? '').split(':').filter((entry) => entry !== '');
  const named = new Set(given.map((entry) => entry.split('=')[0]));
  const added = Object.entries(TUNABLES)
    .filter(([name]) => !named.has(name))
    .map(([name, value]) => `${name}=${value}`);
  return [...given, ...added].join(':');
}

/** Whether this process is the server's child, started with the settings already in place. */
const isChild = () => process.argv.includes(CHILD_FLAG);

/** The arguments the script was given, the flag that marks the child left out. */
const scriptArguments = () => process.argv.slice(2).filter((arg) => arg !== CHILD_FLAG);

/**
 * Runs the script `script` again, with the arguments it was given, as a child with the allocator
 * settings, this process standing in for it: Ctrl-C, hang-up and SIGTERM are passed on (the
 * server decides what they mean), and this process ends with the child's status. The child ends itself when this
 * process goes (see watchParent). Returns false, having started nothing, where the settings
 * mean nothing or the child could not be started; the caller then serves in this process.
 * `serveHere()` serves in this process when the child fails to start after all.
 */
function serveInChild(script, serveHere) {
  if (isChild() || !runsOnGlibc()) return false;
  let child;
  try {
    child = spawn(process.execPath, [...process.execArgv, script, ...scriptArguments(), CHILD_FLAG], {
      stdio: ['inherit', 'inherit', 'inherit', 'ipc'],
      env: { ...process.env, GLIBC_TUNABLES: withServerTunables(process.env.GLIBC_TUNABLES) },
    });
  } catch {
    return false;
  }
  // The signals the server handles are passed on; it decides what they mean.
  const passOn = (signal) => child.kill(signal);
  for (const signal of PASSED_ON) process.on(signal, passOn);
  // An error after the start (a signal that could not be passed on) leaves the child serving.
  child.on('error', () => {
    if (child.pid !== undefined) return;
    for (const signal of PASSED_ON) process.off(signal, passOn);
    serveHere();
  });
  child.on('exit', (code, signal) => process.exit(code ?? (signal === 'SIGTERM' ? 0 : 1)));
  return true;
}

/** In the child: calls `stop()` once the process standing in for it has gone. */
function watchParent(stop) {
  if (!isChild() || process.channel === undefined) return;
  process.on('disconnect', stop);
  // The channel alone does not keep the server running.
  process.channel.unref();
}

module.exports = { serveInChild, scriptArguments, watchParent, withServerTunables };
