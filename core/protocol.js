'use strict';
// The thread boundary: the messages the main thread and the search workers exchange, and how
// a reply or a failure travels. Both sides import this module and nothing else of each other.
const { errorFromWire, errorToWire } = require('./errors');

/** Requests the main thread sends; each carries an id that its reply repeats. */
const MESSAGE = Object.freeze({
  LOAD: 'load', // { paths } -> { verdicts: Uint8Array, sizes, mtimes, ctimes, inos: Float64Array }
  DROP: 'drop', // { paths } -> {}
  RESTORE: 'restore', // { paths, sizes, mtimes, ctimes, inos } -> as LOAD, verdict PENDING for what must be read
  SAVE: 'save', // { onlyIfChanged } -> { bytes, skipped }
  GREP_PAGE: 'grep-page', // { search, cursor, budget, limit } -> { bytes, groups, next, matches }
  BUILD_INDEX: 'build-index', // {} -> {}: the ranking index starts building in the background
  WANT_INDEX: 'want-index', // {} -> {}: a ranked search is coming: a saved index is read now
  INDEX_PROGRESS: 'index-progress', // {} -> { indexed, total }
  RANK_STATS: 'rank-stats', // { terms, partial } -> { count, totalLength, df }
  RANK: 'rank', // { search, partial } -> { results, evidenceMs }
  RENDER: 'render', // { chunks, resolution } -> { rendered: [{ signature, lines }] }
  CALLS: 'calls', // { chunk } -> the calls its body makes: [{ name, self }]
  NEIGHBOURS: 'neighbours', // { sources, words, type, globs } -> per source { callees, callers }
  MEMORY: 'memory', // {} -> { text, signatures, postings, chunks, terms, vectors, heap } in bytes
  MODEL_LOAD: 'model-load', // { choice, progress: Int32Array over shared memory } -> { name, dimensions }
  COSINES: 'cosines', // { query, chunks } -> { loaded, cosines: Float32Array (NaN: no vector), embedded }
});

/** A request as posted: { id, type, payload }. */
const request = (id, type, payload) => ({ id, type, payload });

/** The reply to request `id` carrying `payload`. */
const reply = (id, payload) => ({ id, payload });

/** The reply to request `id` that failed with `error`. */
const failure = (id, error) => ({ id, error: errorToWire(error) });

/** Settles `pending` ({ resolve, reject }) with the reply `message`; errors keep their class. */
function settle(pending, message) {
  if (message.error !== undefined) pending.reject(errorFromWire(message.error));
  else pending.resolve(message.payload);
}

/**
 * The buffers of the typed arrays in a payload, to transfer rather than copy; shared memory is
 * shared as it is.
 */
function transferList(payload) {
  const buffers = [];
  const visit = (value) => {
    if (ArrayBuffer.isView(value)) {
      if (!(value.buffer instanceof SharedArrayBuffer)) buffers.push(value.buffer);
    } else if (Array.isArray(value)) value.forEach(visit);
    else if (value !== null && typeof value === 'object') Object.values(value).forEach(visit);
  };
  visit(payload);
  return [...new Set(buffers)];
}

module.exports = { MESSAGE, request, reply, failure, settle, transferList };
