'use strict';
// A share's chunk vectors, made on demand and kept until their file changes: each 8-bit (a
// component times 127 over the vector's largest, and that scale), so that a chunk costs its
// dimensions plus 4 bytes (388 for a 384-wide model). Keyed by file, then by the text the vector
// was made from: a chunk whose text changed is never given its old vector.

const GROW = 1024; // slots added at a time

/**
 * The key of a chunk's text: a 32-bit FNV-1a hash of it, its length mixed in. Keys are only
 * compared within one file, whose chunks are few.
 */
function textKey(text) {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193);
  }
  return (hash ^ Math.imul(text.length, 0x9e3779b1)) >>> 0;
}

class VectorStore {
  constructor() {
    this.model = null; // the name of the model the vectors are of
    this.dimensions = 0;
    this.byPath = new Map(); // path -> Map textKey -> slot
    this.values = new Int8Array(0);
    this.scales = new Float32Array(0);
    this.free = [];
    this.used = 0; // slots ever given out (the free ones among them)
  }

  /** Starts over for `model` of `dimensions` when the vectors held are of another. */
  useModel(model, dimensions) {
    if (this.model === model && this.dimensions === dimensions) return;
    this.model = model;
    this.dimensions = dimensions;
    this.byPath.clear();
    this.values = new Int8Array(0);
    this.scales = new Float32Array(0);
    this.free = [];
    this.used = 0;
  }

  /** How many vectors are held. */
  get size() {
    return this.used - this.free.length;
  }

  /** The slot of the vector of the text keyed `key` in `path`, or undefined. */
  slotOf(path, key) {
    return this.byPath.get(path)?.get(key);
  }

  #newSlot() {
    if (this.free.length > 0) return this.free.pop();
    if (this.used === this.scales.length) {
      const values = new Int8Array((this.used + GROW) * this.dimensions);
      values.set(this.values);
      const scales = new Float32Array(this.used + GROW);
      scales.set(this.scales);
      this.values = values;
      this.scales = scales;
    }
    return this.used++;
  }

  /** Keeps row `row` of `vectors` (normalised rows) as the vector of the text keyed `key` in `path`. */
  put(path, key, vectors, row = 0) {
    const d = this.dimensions;
    let slots = this.byPath.get(path);
    if (slots === undefined) this.byPath.set(path, (slots = new Map()));
    let slot = slots.get(key);
    if (slot === undefined) slots.set(key, (slot = this.#newSlot()));
    let largest = 0;
    for (let k = 0; k < d; k++) largest = Math.max(largest, Math.abs(vectors[row * d + k]));
    const scale = largest / 127 || 1;
    for (let k = 0; k < d; k++) this.values[slot * d + k] = Math.round(vectors[row * d + k] / scale);
    this.scales[slot] = scale;
  }

  /** The cosine of `query` (a normalised Float32Array) and the vector in `slot`. */
  cosine(query, slot) {
    const d = this.dimensions;
    let dot = 0;
    for (let k = 0; k < d; k++) dot += query[k] * this.values[slot * d + k];
    return dot * this.scales[slot];
  }

  /** Lets go of the vectors of `path`; whether it had any. */
  dropFile(path) {
    const slots = this.byPath.get(path);
    if (slots === undefined) return false;
    for (const slot of slots.values()) this.free.push(slot);
    this.byPath.delete(path);
    return slots.size > 0;
  }

  /** Bytes the vectors held take (a free slot's are not counted). */
  bytes() {
    return this.size * (this.dimensions + Float32Array.BYTES_PER_ELEMENT);
  }

  /**
   * What a save writes: { head: { model, dimensions, paths, counts }, keys (a Uint32Array),
   * values, scales }, packed (the vectors in the order of `keys`), or null when none is held.
   */
  snapshot() {
    if (this.size === 0) return null;
    const d = this.dimensions;
    const paths = [];
    const counts = [];
    const keys = new Uint32Array(this.size);
    const values = new Int8Array(this.size * d);
    const scales = new Float32Array(this.size);
    let n = 0;
    for (const [path, slots] of this.byPath) {
      paths.push(path);
      counts.push(slots.size);
      for (const [key, slot] of slots) {
        keys[n] = key;
        values.set(this.values.subarray(slot * d, slot * d + d), n * d);
        scales[n++] = this.scales[slot];
      }
    }
    return { head: { model: this.model, dimensions: d, paths, counts }, keys, values, scales };
  }

  /**
   * Takes back a snapshot, leaving out the files that `keep(path)` refuses; nothing when the
   * vectors held are of another model.
   */
  restore({ head, keys, values, scales }, keep = () => true) {
    if (this.model !== null && (this.model !== head.model || this.dimensions !== head.dimensions)) return;
    this.useModel(head.model, head.dimensions);
    const d = head.dimensions;
    let n = 0;
    head.paths.forEach((path, p) => {
      const count = head.counts[p];
      if (keep(path)) {
        for (let i = n; i < n + count; i++) {
          let slots = this.byPath.get(path);
          if (slots === undefined) this.byPath.set(path, (slots = new Map()));
          const slot = this.#newSlot();
          slots.set(keys[i], slot);
          this.values.set(values.subarray(i * d, i * d + d), slot * d);
          this.scales[slot] = scales[i];
        }
      }
      n += count;
    });
  }
}

module.exports = { VectorStore, textKey };
