'use strict';
// The chunks' names, one per chunk (a window's is empty). Those of a restored index stay one
// text, names between "\n", with where each ends: a large index would otherwise make a string
// per chunk at every start. Names added later are kept as strings.
class NameList {
  /** The list of the `count` names in `text` (joined by "\n"; missing ones at the end are empty). */
  constructor(text = '', count = 0) {
    this.base = text;
    this.ends = new Int32Array(count);
    let at = 0;
    for (let i = 0; i < count; i++) {
      const end = text.indexOf('\n', at);
      this.ends[i] = end === -1 ? text.length : end;
      at = end === -1 ? text.length : end + 1;
    }
    this.added = [];
  }

  get length() {
    return this.ends.length + this.added.length;
  }

  /** The name of chunk `id`. */
  at(id) {
    if (id >= this.ends.length) return this.added[id - this.ends.length];
    const start = id === 0 ? 0 : this.ends[id - 1] + 1;
    return start >= this.ends[id] ? '' : this.base.slice(start, this.ends[id]);
  }

  push(name) {
    this.added.push(name);
  }

  /** Every name, joined by "\n" (what the constructor reads). */
  text() {
    if (this.added.length === 0) return this.base;
    const added = this.added.join('\n');
    return this.ends.length === 0 ? added : `${this.base}\n${added}`;
  }

  /** Bytes held: a byte a character, the ends, and V8's header for each added string. */
  bytes() {
    return this.base.length + this.ends.byteLength + this.added.reduce((n, name) => n + 16 + name.length, 0);
  }
}

module.exports = { NameList };
