'use strict';
// A column of numbers: a typed array that grows as values are pushed, and lends a view of them.

/** A typed array that grows as values are pushed. */
class Column {
  constructor(Type, capacity = 1024) {
    this.Type = Type;
    this.array = new Type(capacity);
    this.length = 0;
  }

  push(value) {
    if (this.length === this.array.length) this.grow(this.length + 1);
    this.array[this.length++] = value;
  }

  grow(needed) {
    const bigger = new this.Type(Math.max(needed, this.array.length * 2));
    bigger.set(this.array.subarray(0, this.length));
    this.array = bigger;
  }

  /** A column that holds `values` (a typed array, taken rather than copied). */
  static of(values) {
    const column = new Column(values.constructor, 0);
    column.array = values;
    column.length = values.length;
    return column;
  }

  /** The values pushed so far (a view, valid until the next push). */
  view() {
    return this.array.subarray(0, this.length);
  }
}

module.exports = { Column };
