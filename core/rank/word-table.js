'use strict';
// A table from spellings to numbers, found by their characters: a file's millions of words are
// looked up in its text without making a string for each, and a share's millions of terms are
// kept as characters in one array rather than as strings (a fraction of the memory, and saved
// and restored as a few typed arrays).

const MAX_LOOKED = 1 << 16; // words looked up in a table left on disk, kept for the next search
// A slot of the table is one record of four numbers, so that a probe finds the hash, the place
// of the spelling and the value in one cache line: the hash, where the spelling starts in
// chars, its length (0: the slot is empty; no word is empty) and the value.
const RECORD = 4;
const HASH = 0;
const OFFSET = 1;
const LENGTH = 2;
const VALUE = 3;
const SNAPSHOT_PART = 1 << 16; // slots made at a time by snapshotParts()

class WordTable {
  constructor(capacity = 1 << 16) {
    this.table = new Int32Array(capacity * RECORD);
    this.capacity = capacity;
    this.size = 0;
    this.chars = new Uint8Array(capacity * 4); // words and terms are ASCII (see tokenize.js)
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
    const { table } = this;
    const mask = this.capacity - 1;
    const length = end - start;
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const at = slot * RECORD;
      const slotLength = table[at + LENGTH];
      if (slotLength === 0) return -1;
      if (table[at + HASH] === hash && slotLength === length && this.spells(table[at + OFFSET], text, start, length)) return table[at + VALUE];
    }
  }

  /** find() for the word bytes[start, end) of a byte array whose bytes are character codes. */
  findBytes(bytes, start, end, hash) {
    if (this.saved !== null) return this.find(Buffer.from(bytes.subarray(start, end)).toString('latin1'), 0, end - start, hash);
    const { table, chars } = this;
    const mask = this.capacity - 1;
    const length = end - start;
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const at = slot * RECORD;
      const slotLength = table[at + LENGTH];
      if (slotLength === 0) return -1;
      if (table[at + HASH] === hash && slotLength === length) {
        const offset = table[at + OFFSET];
        let i = 0;
        while (i < length && chars[offset + i] === bytes[start + i]) i++;
        if (i === length) return table[at + VALUE];
      }
    }
  }

  // Whether chars from `offset` spell text[start, start + length).
  spells(offset, text, start, length) {
    const { chars } = this;
    for (let i = 0; i < length; i++) if (chars[offset + i] !== text.charCodeAt(start + i)) return false;
    return true;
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
    const saved = slots.read(0, slots.length);
    const side = entries.read(0, entries.length);
    // The same capacity, so every word keeps its slot.
    this.capacity = saved.length;
    this.table = new Int32Array(this.capacity * RECORD);
    for (let slot = 0; slot < saved.length; slot++) {
      const entry = saved[slot] - 1;
      if (entry >= 0) this.table.set(side.subarray(entry * 4, entry * 4 + 4), slot * RECORD);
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

  /**
   * Makes room for about `count` words in all, so that a table about to be filled does not
   * rehash itself at every doubling (room never written costs no memory).
   */
  reserve(count) {
    this.load();
    let capacity = this.capacity;
    while (count * 2 > capacity) capacity *= 2;
    if (capacity === this.capacity) return;
    const old = this.table;
    this.capacity = capacity;
    this.table = new Int32Array(capacity * RECORD);
    this.rehash(old);
  }

  /** Empties the table, keeping its room. */
  clear() {
    this.load();
    this.table.fill(0);
    this.size = 0;
    this.used = 0;
  }

  /** Records the word text[start, end) (not in the table) with `value`. */
  add(text, start, end, hash, value) {
    const chars = this.roomFor(end - start);
    for (let i = start, at = this.used; i < end; i++, at++) chars[at] = text.charCodeAt(i);
    this.placeAdded(hash, end - start, value);
  }

  /** add() for the word bytes[start, end) of a byte array whose bytes are character codes. */
  addBytes(bytes, start, end, hash, value) {
    this.roomFor(end - start).set(bytes.subarray(start, end), this.used);
    this.placeAdded(hash, end - start, value);
  }

  // Makes room for one more word of `length` characters; returns the array they go in, from
  // this.used on.
  roomFor(length) {
    this.load();
    if ((this.size + 1) * 2 > this.capacity) this.grow();
    if (this.used + length > this.chars.length) {
      const chars = new Uint8Array(Math.max(this.chars.length * 2, this.used + length));
      chars.set(this.chars.subarray(0, this.used));
      this.chars = chars;
    }
    return this.chars;
  }

  // Records the word of `length` characters just written at this.used.
  placeAdded(hash, length, value) {
    this.place(this.table, this.capacity - 1, hash, this.used, length, value);
    this.used += length;
    this.size++;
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
   * The table as typed arrays, for saving: { slots (entry + 1 per slot, or 0), entries (each
   * entry's hash, offset, length and value side by side, so that a lookup on disk reads one
   * place for them), chars }.
   */
  snapshot() {
    this.load();
    const slots = new Int32Array(this.capacity);
    const entries = new Int32Array(this.size * 4);
    let entry = 0;
    for (let slot = 0; slot < this.capacity; slot++) {
      const at = slot * RECORD;
      if (this.table[at + LENGTH] === 0) continue;
      entries.set(this.table.subarray(at, at + RECORD), entry * 4);
      slots[slot] = ++entry;
    }
    return { slots, entries, chars: this.chars.subarray(0, this.used) };
  }

  /**
   * snapshot() made a piece at a time, for a save that writes the pieces as they come rather
   * than copies of the whole table: { slots, entries, chars }, slots and entries as { length,
   * parts } (parts: Int32Arrays in order, each valid until the next is asked for).
   */
  snapshotParts() {
    this.load();
    const { table, capacity, size } = this;
    function* slots() {
      const part = new Int32Array(SNAPSHOT_PART);
      let entry = 0;
      for (let from = 0; from < capacity; from += SNAPSHOT_PART) {
        const count = Math.min(SNAPSHOT_PART, capacity - from);
        for (let i = 0; i < count; i++) part[i] = table[(from + i) * RECORD + LENGTH] === 0 ? 0 : ++entry;
        yield part.subarray(0, count);
      }
    }
    function* entries() {
      const part = new Int32Array(SNAPSHOT_PART * RECORD);
      let used = 0;
      for (let at = 0; at < table.length; at += RECORD) {
        if (table[at + LENGTH] === 0) continue;
        part.set(table.subarray(at, at + RECORD), used);
        used += RECORD;
        if (used === part.length) {
          yield part;
          used = 0;
        }
      }
      if (used > 0) yield part.subarray(0, used);
    }
    return { slots: { length: capacity, parts: slots() }, entries: { length: size * RECORD, parts: entries() }, chars: this.chars.subarray(0, this.used) };
  }

  /** The bytes the table holds in memory. */
  bytes() {
    return this.table.byteLength + this.chars.byteLength;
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

  // Puts a record in the first free slot from its hash on.
  place(table, mask, hash, offset, length, value) {
    let slot = hash & mask;
    while (table[slot * RECORD + LENGTH] !== 0) slot = (slot + 1) & mask;
    const at = slot * RECORD;
    table[at + HASH] = hash;
    table[at + OFFSET] = offset;
    table[at + LENGTH] = length;
    table[at + VALUE] = value;
  }

  grow() {
    const old = this.table;
    this.capacity *= 2;
    this.table = new Int32Array(this.capacity * RECORD);
    this.rehash(old);
  }

  // Places every record of the table `old` in this one.
  rehash(old) {
    const mask = this.capacity - 1;
    for (let at = 0; at < old.length; at += RECORD) {
      if (old[at + LENGTH] !== 0) this.place(this.table, mask, old[at + HASH], old[at + OFFSET], old[at + LENGTH], old[at + VALUE]);
    }
  }
}

module.exports = { WordTable };
