'use strict';
// A table from spellings to numbers, found by their characters: a file's millions of words are
// looked up in its text without making a string for each, and a share's millions of terms are
// kept as characters in one array rather than as strings (a fraction of the memory, and saved
// and restored as a few typed arrays).

const EMPTY = 0;
const MAX_LOOKED = 1 << 16; // words looked up in a table left on disk, kept for the next search

class WordTable {
  constructor(capacity = 1 << 16) {
    this.slots = new Int32Array(capacity); // entry + 1, or EMPTY
    this.hashes = new Int32Array(capacity >> 1);
    this.offsets = new Int32Array(capacity >> 1); // where the spelling starts in chars
    this.lengths = new Int32Array(capacity >> 1);
    this.values = new Int32Array(capacity >> 1);
    this.size = 0;
    this.chars = new Uint8Array(1 << 16); // words and terms are ASCII (see tokenize.js)
    this.used = 0; // chars taken
    // A restored table stays on disk until something is added: then the arrays of snapshot(),
    // read in pieces, and the words looked up so far.
    this.saved = null;
    this.looked = null;
  }

  /** The hash of text[start, end), as find() and add() expect it. */
  static hash(text, start, end) {
    let hash = 0x811c9dc5;
    for (let i = start; i < end; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
    return hash | 0;
  }

  /** The value of the word text[start, end) with hash `hash`, or -1 when it is new. */
  find(text, start, end, hash) {
    if (this.saved !== null) return this.findSaved(text.slice(start, end), hash);
    const mask = this.slots.length - 1;
    const length = end - start;
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const entry = this.slots[slot] - 1;
      if (entry < 0) return -1;
      if (this.hashes[entry] !== hash || this.lengths[entry] !== length) continue;
      const offset = this.offsets[entry];
      let same = true;
      for (let i = 0; i < length; i++) {
        if (this.chars[offset + i] !== text.charCodeAt(start + i)) {
          same = false;
          break;
        }
      }
      if (same) return this.values[entry];
    }
  }

  // find() in a table left on disk: each probe reads its slot, then the entry it names.
  findSaved(word, hash) {
    const known = this.looked.get(word);
    if (known !== undefined) return known;
    const { slots, entries, chars } = this.saved;
    const mask = slots.length - 1;
    let value = -1;
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const entry = slots.read(slot, slot + 1)[0] - 1;
      if (entry < 0) break;
      const [entryHash, offset, length, entryValue] = entries.read(4 * entry, 4 * entry + 4);
      if (entryHash !== hash || length !== word.length) continue;
      const spelled = chars.read(offset, offset + length);
      if (Buffer.from(spelled.buffer, spelled.byteOffset, spelled.length).toString('latin1') === word) {
        value = entryValue;
        break;
      }
    }
    if (this.looked.size >= MAX_LOOKED) this.looked.clear();
    this.looked.set(word, value);
    return value;
  }

  /** Brings a table left on disk into memory, as an addition needs. */
  load() {
    if (this.saved === null) return;
    const { slots, entries, chars } = this.saved;
    this.slots = slots.read(0, slots.length);
    const side = entries.read(0, entries.length);
    const size = side.length / 4;
    [this.hashes, this.offsets, this.lengths, this.values] = [0, 1, 2, 3].map(() => new Int32Array(size));
    for (let e = 0; e < size; e++) {
      this.hashes[e] = side[4 * e];
      this.offsets[e] = side[4 * e + 1];
      this.lengths[e] = side[4 * e + 2];
      this.values[e] = side[4 * e + 3];
    }
    this.chars = chars.read(0, chars.length);
    this.close();
  }

  /** Lets go of a table left on disk. */
  close() {
    if (this.saved === null) return;
    for (const array of Object.values(this.saved)) array.close();
    this.saved = null;
    this.looked = null;
  }

  /** Records the word text[start, end) (not in the table) with `value`. */
  add(text, start, end, hash, value) {
    this.load();
    if ((this.size + 1) * 2 > this.slots.length) this.grow();
    // A restored table's entry columns hold exactly its entries: they widen at the first add.
    if (this.size === this.hashes.length) this.widenEntries(this.slots.length >> 1);
    const length = end - start;
    if (this.used + length > this.chars.length) {
      const chars = new Uint8Array(Math.max(this.chars.length * 2, this.used + length));
      chars.set(this.chars.subarray(0, this.used));
      this.chars = chars;
    }
    for (let i = 0; i < length; i++) this.chars[this.used + i] = text.charCodeAt(start + i);
    const entry = this.size++;
    this.hashes[entry] = hash;
    this.offsets[entry] = this.used;
    this.lengths[entry] = length;
    this.values[entry] = value;
    this.used += length;
    this.place(entry);
  }

  /** The value of the string `key`, or -1. */
  get(key) {
    return this.find(key, 0, key.length, WordTable.hash(key, 0, key.length));
  }

  /** Records the string `key` (not in the table) with `value`. */
  set(key, value) {
    this.add(key, 0, key.length, WordTable.hash(key, 0, key.length), value);
  }

  /**
   * The table as typed arrays, for saving: { slots, entries (each entry's hash, offset, length
   * and value side by side, so that a lookup on disk reads one place for them), chars }.
   */
  snapshot() {
    this.load();
    const entries = new Int32Array(this.size * 4);
    for (let e = 0; e < this.size; e++) {
      entries[4 * e] = this.hashes[e];
      entries[4 * e + 1] = this.offsets[e];
      entries[4 * e + 2] = this.lengths[e];
      entries[4 * e + 3] = this.values[e];
    }
    return { slots: this.slots, entries, chars: this.chars.subarray(0, this.used) };
  }

  /**
   * The table that `saved` describes, left on disk: the arrays of a snapshot() as they were
   * saved, each read in pieces (read(start, end), length, close()).
   */
  static restore(saved) {
    const table = new WordTable(2);
    table.saved = saved;
    table.looked = new Map();
    table.size = saved.entries.length / 4;
    table.used = saved.chars.length;
    return table;
  }

  place(entry) {
    const mask = this.slots.length - 1;
    let slot = this.hashes[entry] & mask;
    while (this.slots[slot] !== EMPTY) slot = (slot + 1) & mask;
    this.slots[slot] = entry + 1;
  }

  grow() {
    const capacity = this.slots.length * 2;
    this.widenEntries(capacity >> 1);
    this.slots = new Int32Array(capacity);
    for (let entry = 0; entry < this.size; entry++) this.place(entry);
  }

  // Gives the entry columns room for `entries` entries.
  widenEntries(entries) {
    const widen = (array) => {
      const wider = new Int32Array(entries);
      wider.set(array.subarray(0, this.size));
      return wider;
    };
    this.hashes = widen(this.hashes);
    this.offsets = widen(this.offsets);
    this.lengths = widen(this.lengths);
    this.values = widen(this.values);
  }
}

module.exports = { WordTable };
