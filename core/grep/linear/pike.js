'use strict';
// Where an expression matches in a line: a breadth-first run of its program (program.js) that
// keeps one thread per instruction, in the backtracking engine's order of preference, so that
// it finds the match that engine finds (the leftmost, then the preferred one) in time linear in
// the line, with memory bounded by the program's size.
const { OP } = require('./program');

class PikeVm {
  constructor(program) {
    this.p = program;
    const size = program.size;
    // Two thread lists (instruction, start of its match), each a sparse set by instruction.
    this.pcs = [new Int32Array(size), new Int32Array(size)];
    this.starts = [new Int32Array(size), new Int32Array(size)];
    this.lengths = [0, 0];
    this.seen = new Uint32Array(size); // the generation in which an instruction was added
    this.generation = 0;
    this.stack = new Int32Array(size * 2 + 2);
    this.matchEnd = -1;
  }

  // Whether text[pos] is a low surrogate that makes a pair of table k with the unit before it.
  pairs(k, text, pos, start) {
    if (pos - 1 < start) return false;
    const h = text.charCodeAt(pos - 1);
    const l = text.charCodeAt(pos);
    if (h < 0xd800 || h > 0xdbff || l < 0xdc00 || l > 0xdfff) return false;
    const bit = (h - 0xd800) * 1024 + (l - 0xdc00);
    return (this.p.pairTables[k][bit >> 3] & (1 << (bit & 7))) !== 0;
  }

  isWordAt(text, i, start, end) {
    return i >= start && i < end && this.p.wordClass[this.p.classOf[text.charCodeAt(i)]] === 1;
  }

  // Whether the assertion at `pc` holds at `pos` of text[start, end).
  holds(pc, text, pos, start, end) {
    switch (this.p.op[pc]) {
      case OP.BOL:
        return pos === start;
      case OP.EOL:
        return pos === end;
      case OP.WORD:
        return this.isWordAt(text, pos - 1, start, end) !== this.isWordAt(text, pos, start, end);
      case OP.NOT_WORD:
        return this.isWordAt(text, pos - 1, start, end) === this.isWordAt(text, pos, start, end);
      case OP.LOOK: {
        const look = this.p.looks[this.p.a[pc]];
        return this.looks(look, text, pos, start, end) !== look.negated;
      }
      default:
        return false;
    }
  }

  // Whether the look's program matches at pos: ahead, from pos on; behind, ending at pos.
  looks(look, text, pos, start, end) {
    const units = look.units;
    if (units !== null) {
      // One character: one unit, or a surrogate pair, after pos or before it.
      const at = look.behind ? pos - 1 : pos;
      if (at >= start && at < end && units.one[text.charCodeAt(at)] === 1) return true;
      if (units.pairs === null) return false;
      const high = look.behind ? pos - 2 : pos;
      if (high < start || high + 1 >= end) return false;
      const h = text.charCodeAt(high);
      const l = text.charCodeAt(high + 1);
      if (h < 0xd800 || h > 0xdbff || l < 0xdc00 || l > 0xdfff) return false;
      const bit = (h - 0xd800) * 1024 + (l - 0xdc00);
      return (units.pairs[bit >> 3] & (1 << (bit & 7))) !== 0;
    }
    if (!look.behind) return reaches(this, look.start, text, pos, end, start, end, -1);
    for (const width of look.widths) if (pos - width >= start && reaches(this, look.start, text, pos - width, pos, start, end, pos)) return true;
    return false;
  }

  // Adds the thread at `pc` (its match started at `from`) to list `k` at `pos`, and every thread
  // it leads to without reading a character, in order of preference.
  add(k, pc, from, text, pos, start, end) {
    const { op, a, b } = this.p;
    const pcs = this.pcs[k];
    const starts = this.starts[k];
    const stack = this.stack;
    let top = 0;
    stack[top++] = pc;
    while (top > 0) {
      const at = stack[--top];
      if (this.seen[at] === this.generation) continue;
      this.seen[at] = this.generation;
      switch (op[at]) {
        case OP.JMP:
          stack[top++] = a[at];
          break;
        case OP.SPLIT:
          // The preferred branch is taken first: pushed last.
          stack[top++] = b[at];
          stack[top++] = a[at];
          break;
        case OP.CHAR:
        case OP.PAIR_LOW:
        case OP.MATCH:
          pcs[this.lengths[k]] = at;
          starts[this.lengths[k]++] = from;
          break;
        default:
          if (this.holds(at, text, pos, start, end)) stack[top++] = at + 1;
      }
    }
  }

  /**
   * The start of the first match in text[start, end) (from `from` on), or -1; matchEnd is then
   * where it ends.
   */
  first(text, start, end, from = start) {
    const { op, a, classOf, member, classes } = this.p;
    let k = 0;
    this.lengths[0] = 0;
    let matchStart = -1;
    this.generation++;
    for (let pos = from; ; pos++) {
      if (matchStart === -1) this.add(k, 0, pos, text, pos, start, end);
      if (this.lengths[k] === 0) {
        // No thread: done once a match is found, else a match may still start further on.
        if (matchStart !== -1 || pos >= end) break;
        this.generation++;
        continue;
      }
      const n = 1 - k;
      this.lengths[n] = 0;
      this.generation++;
      const cls = pos < end ? classOf[text.charCodeAt(pos)] : -1;
      const pcs = this.pcs[k];
      const starts = this.starts[k];
      for (let t = 0; t < this.lengths[k]; t++) {
        const pc = pcs[t];
        if (op[pc] === OP.MATCH) {
          // Threads after this one are less preferred: they go.
          matchStart = starts[t];
          this.matchEnd = pos;
          break;
        }
        if (cls === -1) continue;
        if (op[pc] === OP.PAIR_LOW ? this.pairs(a[pc], text, pos, start) : member[a[pc] * classes + cls] === 1) this.add(n, pc + 1, starts[t], text, pos + 1, start, end);
      }
      k = n;
      if (pos >= end) break;
    }
    return matchStart;
  }
}

// Whether the program from `entry`, run on text from `from`, reaches its MATCH (at `at` exactly,
// unless at is -1) without reading past `limit`; assertions see the line [start, end). For
// look-around: a set of instructions, no order needed.
function reaches(vm, entry, text, from, limit, start, end, at) {
  const { op, a, b, classOf, member, classes } = vm.p;
  let current = [entry];
  for (let pos = from; ; pos++) {
    // Closure at pos.
    const seen = new Set();
    const stack = [...current];
    const chars = [];
    while (stack.length > 0) {
      const pc = stack.pop();
      if (seen.has(pc)) continue;
      seen.add(pc);
      const o = op[pc];
      if (o === OP.JMP) stack.push(a[pc]);
      else if (o === OP.SPLIT) stack.push(a[pc], b[pc]);
      else if (o === OP.CHAR) chars.push(pc);
      else if (o === OP.MATCH) {
        if (at === -1 || pos === at) return true;
      } else if (vm.holds(pc, text, pos, start, end)) stack.push(pc + 1);
    }
    if (pos >= limit || chars.length === 0) return false;
    const cls = classOf[text.charCodeAt(pos)];
    current = chars.filter((pc) => member[a[pc] * classes + cls] === 1).map((pc) => pc + 1);
    if (current.length === 0) return false;
  }
}

module.exports = { PikeVm };
