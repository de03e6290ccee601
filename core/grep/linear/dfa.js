'use strict';
// Whether an expression matches somewhere in a line: its program (program.js) run as an
// automaton whose states (sets of instructions) are made as the text asks for them, so that
// each code unit costs one table look-up once the states it needs exist. The states made are
// bounded: past MAX_STATES the table starts again empty, so memory stays bounded whatever the
// text, and time stays linear in it. Look-around of one character is run here for lines
// without surrogates, where a character is one unit (see program.js); other lines, and other
// look-around, are pike.js's.
const { OP } = require('./program');

const MAX_STATES = 2000;
const UNKNOWN = -1;
const MATCHED = -2;
const NO_MATCH = -3; // at the line's end only
// What a state knows of the character before it: whether there was one, and whether it is a
// word character.
const AT_START = 1;
const AFTER_WORD = 2;
const AFTER_UNIT_SET = 4; // shifted left by the set's number: the unit before is in it

class LineDfa {
  /**
   * With `everyMatch`, a state's step says whether a match ends where it stands and goes on
   * (see lastStart) instead of stopping at the first match.
   */
  constructor(program, { everyMatch = false } = {}) {
    this.p = program;
    this.everyMatch = everyMatch;
    this.width = program.classes + 1; // one column per class, and one for the line's end
    this.seen = new Uint32Array(program.size);
    this.generation = 0;
    this.stack = new Int32Array(program.size * 2 + 2);
    // What a state after each class knows of the character before it.
    this.flagsAfter = new Int32Array(program.classes);
    for (let c = 0; c < program.classes; c++) {
      let flags = program.wordClass[c] === 1 ? AFTER_WORD : 0;
      for (let k = 0; k < program.unitSets; k++) if (program.unitMember[k * program.classes + c] === 1) flags |= AFTER_UNIT_SET << k;
      this.flagsAfter[c] = flags;
    }
    this.reset();
  }

  reset() {
    this.ids = new Map();
    this.states = []; // each: { pcs, flags }
    this.table = new Int32Array(this.width * 64).fill(UNKNOWN);
    this.start = this.intern([0], AT_START) * this.width; // states are named by their row
  }

  intern(pcs, flags) {
    const key = `${flags}:${pcs.join(',')}`;
    let id = this.ids.get(key);
    if (id !== undefined) return id;
    id = this.states.length;
    this.states.push({ pcs, flags });
    this.ids.set(key, id);
    if ((id + 1) * this.width > this.table.length) {
      const grown = new Int32Array(this.table.length * 2).fill(UNKNOWN);
      grown.set(this.table);
      this.table = grown;
    }
    return id;
  }

  // The state after state `id` reads class `cls` (-1: the line's end), or MATCHED.
  step(id, cls) {
    const { op, a, b, member, classes, wordClass } = this.p;
    const { pcs, flags } = this.states[id];
    const atEnd = cls === -1;
    const nextWord = !atEnd && wordClass[cls] === 1;
    const prevWord = (flags & AFTER_WORD) !== 0;
    const atStart = (flags & AT_START) !== 0;
    this.generation++;
    const stack = this.stack;
    let top = 0;
    for (const pc of pcs) stack[top++] = pc;
    const next = [];
    let matched = false;
    while (top > 0) {
      const pc = stack[--top];
      if (this.seen[pc] === this.generation) continue;
      this.seen[pc] = this.generation;
      switch (op[pc]) {
        case OP.JMP:
          stack[top++] = a[pc];
          break;
        case OP.SPLIT:
          stack[top++] = b[pc];
          stack[top++] = a[pc];
          break;
        case OP.MATCH:
          if (!this.everyMatch) return this.remember(id, cls, MATCHED);
          matched = true;
          break;
        case OP.CHAR:
          if (!atEnd && member[a[pc] * classes + cls] === 1) next.push(pc + 1);
          break;
        case OP.BOL:
          if (atStart) stack[top++] = pc + 1;
          break;
        case OP.EOL:
          if (atEnd) stack[top++] = pc + 1;
          break;
        case OP.WORD:
          if (prevWord !== nextWord) stack[top++] = pc + 1;
          break;
        case OP.NOT_WORD:
          if (prevWord === nextWord) stack[top++] = pc + 1;
          break;
        case OP.LOOK: {
          const look = this.p.looks[a[pc]];
          const k = look.unitSet;
          const holds = look.behind ? (flags & (AFTER_UNIT_SET << k)) !== 0 : !atEnd && this.p.unitMember[k * classes + cls] === 1;
          if (holds !== look.negated) stack[top++] = pc + 1;
          break;
        }
        default:
          break;
      }
    }
    // With everyMatch, an entry is a state's id times two, plus one where a match ends.
    const mark = matched ? 1 : 0;
    if (atEnd) return this.remember(id, cls, this.everyMatch ? mark : NO_MATCH);
    // A match may start at every position: the first instruction is in every state.
    next.push(0);
    const pcsNext = [...new Set(next)].sort((x, y) => x - y);
    const flagsNext = this.flagsAfter[cls];
    if (this.states.length >= MAX_STATES) {
      this.reset();
      const fresh = this.intern(pcsNext, flagsNext) * this.width;
      return this.everyMatch ? fresh * 2 + mark : fresh;
    }
    const to = this.intern(pcsNext, flagsNext) * this.width;
    return this.remember(id, cls, this.everyMatch ? to * 2 + mark : to);
  }

  remember(id, cls, to) {
    this.table[id * this.width + (cls === -1 ? this.width - 1 : cls)] = to;
    return to;
  }

  /** Whether the expression matches in text[start, end). */
  test(text, start, end) {
    const classOf = this.p.classOf;
    const width = this.width;
    let table = this.table;
    let state = this.start;
    for (let i = start; i < end; i++) {
      const cls = classOf[text.charCodeAt(i)];
      let next = table[state + cls];
      if (next < 0) {
        if (next === MATCHED) return true;
        next = this.step(state / width, cls);
        if (next === MATCHED) return true;
        table = this.table;
      }
      state = next;
    }
    const last = table[state + width - 1];
    if (last !== UNKNOWN) return last === MATCHED;
    return this.step(state / width, -1) === MATCHED;
  }
}

/**
 * Where the first match in a line starts (-1: none), by the automaton of the reversed
 * expression (built with everyMatch): read from the line's end back to its start, it is in a
 * matching state at each place where a match of the expression starts; the last such place is
 * the first start.
 */
function lastStart(dfa, text, start, end) {
  const classOf = dfa.p.classOf;
  const width = dfa.width;
  let table = dfa.table;
  let state = dfa.start;
  let found = -1;
  for (let i = end - 1; i >= start; i--) {
    const cls = classOf[text.charCodeAt(i)];
    let next = table[state + cls];
    if (next === UNKNOWN) {
      next = dfa.step(state / width, cls);
      table = dfa.table;
    }
    // The mark is of the place before reading: between text[i] and text[i + 1].
    if ((next & 1) === 1) found = i + 1;
    state = next >> 1;
  }
  let last = table[state + width - 1];
  if (last === UNKNOWN) last = dfa.step(state / width, -1);
  return last === 1 ? start : found;
}

module.exports = { LineDfa, lastStart };
