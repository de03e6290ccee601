'use strict';
// Ends a server nobody asks anything of. An idle server still holds its project's texts and
// index (hundreds of MiB on a medium project, near 2 GB on a large one) for as long as it runs,
// while the next start takes them back from the cache in a second or two: so a server that has
// answered nothing for NUVRA_SEARCH_IDLE_TIMEOUT seconds (0: never) stops, saving first.
//
// The default is half an hour: searches during a working session, with the pauses a person or
// an agent makes between them, find the server running; the projects of a day ago do not keep
// their memory.
const DEFAULT_SECONDS = 30 * 60;
const MAX_TIMER_MS = 2 ** 31 - 1; // the longest wait a timer takes; longer ones are waited in steps

/**
 * The idle time after which a server stops, in milliseconds (Infinity: never), as `env` sets it:
 * { ms, warning }, with a warning for a value that is not a whole number of seconds (the default
 * is used then).
 */
function idleTimeoutOf(env) {
  const text = env.NUVRA_SEARCH_IDLE_TIMEOUT;
  if (text === undefined || text === '') return { ms: DEFAULT_SECONDS * 1000, warning: null };
  if (!/^\d+$/.test(text.trim())) {
    return { ms: DEFAULT_SECONDS * 1000, warning: `NUVRA_SEARCH_IDLE_TIMEOUT="${text}" is not a whole number of seconds: the default, ${DEFAULT_SECONDS} s, is used` };
  }
  const seconds = Number(text.trim());
  return { ms: seconds === 0 ? Infinity : seconds * 1000, warning: null };
}

class IdleExit {
  /** Calls `onIdle()` once no request has been answered or begun for `ms` (Infinity: never). */
  constructor({ ms, onIdle }) {
    this.ms = ms;
    this.onIdle = onIdle;
    this.pending = 0; // requests begun and not answered
    this.last = performance.now();
    this.timer = null;
    this.closed = false;
  }

  /** Starts counting the idle time, from now. */
  start() {
    this.last = performance.now();
    this.wait(this.ms);
  }

  /** A request begins: the server is not idle before it ends. */
  begin() {
    this.pending++;
    this.last = performance.now();
  }

  /** The request begun last has been answered: the idle time counts from now. */
  end() {
    this.pending--;
    this.last = performance.now();
  }

  close() {
    this.closed = true;
    clearTimeout(this.timer);
    this.timer = null;
  }

  wait(ms) {
    if (this.closed || ms === Infinity) return;
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.check(), Math.min(ms, MAX_TIMER_MS));
    this.timer.unref();
  }

  // The timer is set once, not moved at each request: when it fires, it is set again for the
  // rest of the idle time since the last request.
  check() {
    this.timer = null;
    if (this.closed) return;
    if (this.pending > 0) return this.wait(this.ms);
    const left = this.last + this.ms - performance.now();
    if (left > 0) return this.wait(left);
    this.closed = true;
    this.onIdle();
  }
}

module.exports = { IdleExit, idleTimeoutOf, DEFAULT_SECONDS };
