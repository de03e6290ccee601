'use strict';
// A worker's side of the semantic stage: its own copy of the model, loaded when the main thread
// asks, and the cosines of the query with the candidates it holds, their vectors made (in
// batches) for those that have none yet.
const { loadModel } = require('./load');
const { chunkText, CHUNK_TEXT_RULES } = require('./chunk-text');
const { textKey } = require('./vector-store');
const { startsOf } = require('../rank/share-rank');

const BATCH = 16; // texts run through the model at once

/** The semantic stage of one share whose vectors `store` keeps (see vector-store.js). */
function makeShareSemantic(store) {
  let model = null; // the model, once loaded
  let loading = null;
  // The query vectors of the last few queries: the same query asked again costs nothing.
  const queries = new Map();

  /**
   * Loads the model of `choice`; `progress` (an Int32Array over shared memory), when given,
   * hears the download's progress in thousandths. Resolves to { name, dimensions }.
   */
  function load(choice, progress = null) {
    loading ??= loadModel(choice, (fraction) => progress && Atomics.store(progress, 0, Math.round(Math.min(1, fraction) * 1000))).then(
      (loaded) => {
        model = loaded;
        // Vectors kept are used again only for the same model, made the same way.
        store.useModel(`${loaded.name} (${loaded.recipe}, chunk text ${CHUNK_TEXT_RULES})`, loaded.dimensions);
        return { name: loaded.name, dimensions: loaded.dimensions };
      },
      (error) => {
        loading = null;
        throw error;
      },
    );
    return loading;
  }

  async function queryVector(query) {
    let vector = queries.get(query);
    if (vector === undefined) {
      vector = await model.embed([query]);
      if (queries.size >= 16) queries.delete(queries.keys().next().value);
      queries.set(query, vector);
    }
    return vector;
  }

  /**
   * The cosine of `query` with each of `chunks` ({ path, start, end, name, docStart }) read
   * through `textOf(path)`: { loaded: whether this worker has the model, cosines: a
   * Float32Array (NaN where none), embedded: vectors made now }. A chunk without a vector
   * gets one.
   */
  async function cosines(query, chunks, textOf) {
    const result = new Float32Array(chunks.length).fill(NaN);
    if (model === null) return { loaded: false, cosines: result, embedded: 0 };
    const q = await queryVector(query);
    const lineStarts = startsOf();
    const keys = [];
    const missing = [];
    chunks.forEach((chunk, i) => {
      const text = textOf(chunk.path);
      const own = chunkText(text, chunk, lineStarts(chunk.path, text));
      keys[i] = textKey(own);
      if (store.slotOf(chunk.path, keys[i]) === undefined) missing.push({ i, text: own });
    });
    for (let from = 0; from < missing.length; from += BATCH) {
      const batch = missing.slice(from, from + BATCH);
      const vectors = await model.embed(batch.map((m) => m.text));
      batch.forEach((m, row) => store.put(chunks[m.i].path, keys[m.i], vectors, row));
    }
    chunks.forEach((chunk, i) => {
      const slot = store.slotOf(chunk.path, keys[i]);
      if (slot !== undefined) result[i] = store.cosine(q, slot);
    });
    return { loaded: true, cosines: result, embedded: missing.length };
  }

  return { load, cosines, loaded: () => model !== null };
}

module.exports = { makeShareSemantic };
