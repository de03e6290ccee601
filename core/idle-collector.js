'use strict';
// Gives a thread's spare memory back once it has gone quiet after work. For a burst of work (a
// load, an index build, a large grep answer) V8 grows a thread's young generation to 32 MiB,
// and it holds on to much of what freed objects leave (a built index once saved and let go);
// its own memory reducer comes back for them on a timer of its own, often long after the
// server has gone idle (40 s after a restart on a large tree). A full collection run when
// the thread has had nothing to do for a while gives them back; it takes milliseconds, since
// most of what the heap holds (the files' texts) has no pointers to follow. V8 shrinks the
// young generation only at a collection that follows a few seconds without allocation, which
// a quiet spell may not give: the collection is tried again at the next ones until it has.
//
// The next search pays for it: with a small young generation again, a ranked search on a
// large tree took 20-45 ms more. The quiet spell is long enough that searches following one
// another within it, as a person or an agent at work runs them, do not pay it.
const v8 = require('v8');
const vm = require('vm');

const QUIET_MS = 15_000;
const MAX_TRIES = 4; // quiet spells in a row that may end with a collection
const SMALL_YOUNG_GENERATION = 2 << 20; // about what a thread's young generation starts at (1 MiB)

// The bytes V8 holds for the thread's young generation.
function youngGenerationBytes() {
  return v8.getHeapSpaceStatistics().find((space) => space.space_name === 'new_space')?.space_size ?? 0;
}

// A full collection that gives back all it can, which says whether the young generation is
// back to its first size (null where the runtime offers no way to ask for one). V8's collector
// is reached through a fresh context: a thread's own global scope never sees it. Reached so,
// the collection that gives back all it can leaves the memory of dead array buffers (a built
// index's, once saved and let go) in place until a later collection of V8's own; an ordinary
// one just before it has them freed at once.
function shrinkingCollector() {
  try {
    if (vm.runInNewContext('typeof gc') !== 'function') v8.setFlagsFromString('--expose-gc');
    const gc = vm.runInNewContext('gc');
    return () => {
      gc();
      gc({ type: 'major', execution: 'sync', flavor: 'last-resort' });
      return youngGenerationBytes() <= SMALL_YOUNG_GENERATION;
    };
  } catch {
    return null;
  }
}

class IdleCollector {
  /**
   * `working()`: whether the thread still works in the background without being asked (a
   * build, a read of the cache): the collection then waits for another quiet spell.
   * `collect()`: collects, and says whether all was given back (tests pass their own).
   */
  constructor({ working = () => false, quietMs = QUIET_MS, collect = shrinkingCollector() } = {}) {
    this.working = working;
    this.quietMs = quietMs;
    this.collect = collect;
    this.pending = 0; // pieces of work begun and not ended
    this.tries = 0; // collections since the last work
    this.timer = null;
  }

  /** A piece of work begins: nothing is collected before it ends and a quiet spell follows. */
  begin() {
    this.pending++;
    this.wait();
  }

  /** The piece of work begun last ends. */
  end() {
    this.pending--;
    this.wait();
  }

  /** Work has been done (or background work begun, see `working`): a quiet spell begins now. */
  wait() {
    if (this.collect === null) return;
    this.tries = 0;
    if (this.timer !== null) {
      this.timer.refresh();
      return;
    }
    this.timer = setTimeout(() => this.quiet(), this.quietMs);
    this.timer.unref();
  }

  // A quiet spell has passed: collect, unless work goes on; again after the next spell when
  // not all was given back.
  quiet() {
    if (this.pending > 0 || this.working()) {
      this.timer.refresh();
      return;
    }
    this.tries++;
    if (this.collect() || this.tries >= MAX_TRIES) this.timer = null;
    else this.timer.refresh();
  }

  /** Stops waiting: nothing is collected after this. */
  close() {
    clearTimeout(this.timer);
    this.timer = null;
    this.collect = null;
  }
}

module.exports = { IdleCollector };
