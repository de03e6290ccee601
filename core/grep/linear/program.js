'use strict';
// A syntax tree (syntax.js) as a program of an automaton: instructions in typed arrays, and the
// code units split into classes that no set tells apart, so that the engines (dfa.js, pike.js)
// look a unit's class up once and each set's answer for it in a small table.
const { UnsupportedSyntaxError } = require('../../errors');
const { WORD, normalize } = require('./syntax');

const OP = { CHAR: 0, SPLIT: 1, JMP: 2, BOL: 3, EOL: 4, WORD: 5, NOT_WORD: 6, LOOK: 7, MATCH: 8, PAIR_LOW: 9 };
const MAX_INSTRUCTIONS = 50_000; // counted repetition written out beyond this is refused
const MAX_WIDTHS = 8; // lengths a look-behind may take
const MAX_UNIT_SETS = 24; // sets of looks of one character that an automaton's state may follow

// The lengths `node` may match, or null when they are unbounded or too many.
function widthsOf(node) {
  switch (node.t) {
    case 'set':
      return [1];
    case 'bol':
    case 'eol':
    case 'word':
    case 'look':
      return [0];
    case 'cat': {
      let widths = [0];
      for (const item of node.a) {
        const next = widthsOf(item);
        if (next === null) return null;
        widths = [...new Set(widths.flatMap((w) => next.map((n) => w + n)))];
        if (widths.length > MAX_WIDTHS) return null;
      }
      return widths;
    }
    case 'alt': {
      const all = new Set();
      for (const item of node.a) {
        const next = widthsOf(item);
        if (next === null) return null;
        for (const w of next) all.add(w);
      }
      return all.size > MAX_WIDTHS ? null : [...all];
    }
    case 'rep': {
      if (node.max === Infinity) return null;
      let widths = [0];
      const body = widthsOf(node.a);
      if (body === null) return null;
      const all = new Set(node.min === 0 ? [0] : []);
      for (let n = 1; n <= node.max; n++) {
        widths = [...new Set(widths.flatMap((w) => body.map((b) => w + b)))];
        if (widths.length > MAX_WIDTHS) return null;
        if (n >= node.min) for (const w of widths) all.add(w);
      }
      return all.size > MAX_WIDTHS ? null : [...all];
    }
    default:
      return null;
  }
}

// What a look-around of one character holds, as tables, when `node` is one (a set, or sets of
// one code unit and of surrogate pairs, as the dialect writes a Unicode class): { one, pairs },
// one[unit] (and ranges, the same units) for a character of one unit, and the bit (high - 0xD800) * 1024 + (low - 0xDC00)
// of pairs for a pair. Null for anything else, which the look's own program then runs.
function unitsOf(node) {
  const branches = node.t === 'alt' ? node.a : [node];
  const one = new Uint8Array(0x10000);
  const ranges = [];
  let pairs = null;
  for (const branch of branches) {
    if (branch.t === 'set') {
      for (const [low, high] of branch.r) one.fill(1, low, high + 1);
      ranges.push(...branch.r);
      continue;
    }
    const [first, second] = branch.t === 'cat' && branch.a.length === 2 ? branch.a : [];
    if (first?.t !== 'set' || second?.t !== 'set') return null;
    pairs ??= new Uint8Array((1024 * 1024) / 8);
    for (const [low, high] of first.r) {
      for (let h = Math.max(low, 0xd800); h <= Math.min(high, 0xdbff); h++) {
        for (const [from, to] of second.r) {
          for (let l = Math.max(from, 0xdc00); l <= Math.min(to, 0xdfff); l++) {
            const bit = (h - 0xd800) * 1024 + (l - 0xdc00);
            pairs[bit >> 3] |= 1 << (bit & 7);
          }
        }
      }
      // A first unit outside the surrogates makes no pair of this kind.
      if (low < 0xd800 || high > 0xdbff) return null;
    }
  }
  return { one, pairs, ranges };
}

/**
 * The program of `tree`: { op, a, b, size, classOf, classes, member, wordClass, looks, hasLook }.
 * Instruction pc is op[pc] with operands a[pc], b[pc]: CHAR (set a), SPLIT (to a first, then b),
 * JMP (to a), the assertions, LOOK (look a, its program at b), MATCH. Execution starts at 0.
 * classOf maps a code unit to its class; member[set * classes + class] says whether the set holds
 * the class; wordClass[class] whether it is a word character (for \b).
 */
function compile(tree, { compact = false } = {}) {
  const ops = [];
  const pairTables = [];
  let inLook = false;
  const as = [];
  const bs = [];
  const sets = [];
  const looks = [];
  const emit = (op, a = 0, b = 0) => {
    if (ops.length >= MAX_INSTRUCTIONS) throw new UnsupportedSyntaxError('an expression too large to write out');
    ops.push(op);
    as.push(a);
    bs.push(b);
    return ops.length - 1;
  };

  function node(n) {
    switch (n.t) {
      case 'set':
        sets.push(n.r);
        return emit(OP.CHAR, sets.length - 1);
      case 'bol':
        return emit(OP.BOL);
      case 'eol':
        return emit(OP.EOL);
      case 'word':
        return emit(n.negated ? OP.NOT_WORD : OP.WORD);
      case 'cat':
        for (const item of n.a) node(item);
        return ops.length;
      case 'alt': {
        if (compact && !inLook && n.a.length > 2 && compactChoice(n)) return ops.length;
        // SPLIT to each branch in turn, every branch jumping past the last.
        const jumps = [];
        for (let k = 0; k < n.a.length; k++) {
          const split = k + 1 < n.a.length ? emit(OP.SPLIT) : -1;
          if (split !== -1) as[split] = split + 1;
          node(n.a[k]);
          if (k + 1 < n.a.length) {
            jumps.push(emit(OP.JMP));
            bs[split] = ops.length;
          }
        }
        for (const jump of jumps) as[jump] = ops.length;
        return ops.length;
      }
      case 'rep':
        return repeat(n);
      case 'look': {
        const at = emit(OP.LOOK, looks.length);
        const look = { behind: n.behind, negated: n.negated, start: 0, widths: null, units: unitsOf(n.a) };
        if (n.behind) {
          look.widths = widthsOf(n.a);
          if (look.widths === null) throw new UnsupportedSyntaxError('a look-behind of unbounded length');
        }
        looks.push(look);
        // The look's own program follows, jumped over.
        const over = emit(OP.JMP);
        look.start = ops.length;
        bs[at] = look.start;
        const outer = inLook;
        inLook = true;
        node(n.a);
        inLook = outer;
        emit(OP.MATCH);
        as[over] = ops.length;
        return ops.length;
      }
      default:
        throw new UnsupportedSyntaxError(`a node ${n.t}`);
    }
  }

  // A choice among a set and surrogate pairs (a Unicode class as the dialect writes it: many
  // branches) as two: a unit of the set, or a high surrogate and then a low one that makes a
  // pair of the class with it (PAIR_LOW, which reads the unit before). Fewer threads for the
  // breadth-first run; the automaton, whose states are sets anyway, takes the choice as it is.
  function compactChoice(n) {
    const units = unitsOf(n);
    if (units === null || units.pairs === null) return false;
    const highs = [];
    for (const branch of n.a) if (branch.t === 'cat') highs.push(...branch.a[0].r);
    const one = normalize(units.ranges);
    const high = normalize(highs);
    // The two ways must begin differently for either order of preference to be the same.
    for (const [low, top] of high) if (one.some(([a, b]) => a <= top && low <= b)) return false;
    const split = emit(OP.SPLIT);
    as[split] = split + 1;
    sets.push(one);
    emit(OP.CHAR, sets.length - 1);
    const jump = emit(OP.JMP);
    bs[split] = ops.length;
    sets.push(high);
    emit(OP.CHAR, sets.length - 1);
    pairTables.push(units.pairs);
    emit(OP.PAIR_LOW, pairTables.length - 1);
    as[jump] = ops.length;
    return true;
  }

  // A split's two ways: into the body just after it, or past it to the next instruction; the
  // preferred one first, the body when greedy.
  function aim(split, greedy) {
    as[split] = greedy ? split + 1 : ops.length;
    bs[split] = greedy ? ops.length : split + 1;
  }

  function optional(body, greedy) {
    const split = emit(OP.SPLIT);
    node(body);
    aim(split, greedy);
  }

  function repeat({ a: body, min, max, greedy }) {
    for (let k = 0; k < min; k++) node(body);
    if (max === Infinity) {
      // L: SPLIT body, out; body; JMP L
      const split = emit(OP.SPLIT);
      node(body);
      emit(OP.JMP, split);
      aim(split, greedy);
    } else {
      if (max - min > MAX_INSTRUCTIONS) throw new UnsupportedSyntaxError('a count too large to write out');
      for (let k = min; k < max; k++) optional(body, greedy);
    }
    return ops.length;
  }

  node(tree);
  emit(OP.MATCH);
  const hasWord = ops.some((op) => op === OP.WORD || op === OP.NOT_WORD);
  // The sets of one code unit that looks of one character hold, each once: in a line without
  // surrogates such a look asks whether the unit before or after is in one (see dfa.js).
  const unitSets = new Map();
  const lookDfa = looks.length <= MAX_UNIT_SETS && looks.every((look) => look.units !== null);
  if (lookDfa) {
    for (const look of looks) {
      const key = JSON.stringify(look.units.ranges);
      if (!unitSets.has(key)) unitSets.set(key, { id: unitSets.size, ranges: normalize(look.units.ranges) });
      look.unitSet = unitSets.get(key).id;
    }
  }
  const allSets = [...sets, ...(hasWord ? [WORD] : []), ...[...unitSets.values()].map((set) => set.ranges)];
  const { classOf, classes, member } = classesOf(allSets);
  const wordClass = new Uint8Array(classes);
  if (hasWord) for (let c = 0; c < classes; c++) wordClass[c] = member[sets.length * classes + c];
  const firstUnitSet = sets.length + (hasWord ? 1 : 0);
  const unitMember = member.subarray(firstUnitSet * classes, (firstUnitSet + unitSets.size) * classes);
  return {
    op: Uint8Array.from(ops),
    a: Int32Array.from(as),
    b: Int32Array.from(bs),
    size: ops.length,
    classOf,
    classes,
    member,
    wordClass,
    looks,
    hasLook: looks.length > 0,
    lookDfa,
    pairTables,
    unitSets: unitSets.size,
    unitMember,
  };
}

// The code units split by every boundary of `sets`: units with the same answer from every set
// are one class.
function classesOf(sets) {
  const cuts = new Set([0, 0x10000]);
  for (const ranges of sets) for (const [low, high] of ranges) cuts.add(low).add(high + 1);
  const bounds = [...cuts].sort((x, y) => x - y);
  const classOf = new Uint16Array(0x10000);
  const bySignature = new Map();
  const signatures = [];
  // Each set's ranges walked in step with the intervals.
  const cursors = sets.map(() => 0);
  for (let k = 0; k + 1 < bounds.length; k++) {
    const low = bounds[k];
    let signature = '';
    for (let s = 0; s < sets.length; s++) {
      const ranges = sets[s];
      while (cursors[s] < ranges.length && ranges[cursors[s]][1] < low) cursors[s]++;
      const inside = cursors[s] < ranges.length && ranges[cursors[s]][0] <= low;
      signature += inside ? '1' : '0';
    }
    let cls = bySignature.get(signature);
    if (cls === undefined) {
      cls = signatures.length;
      bySignature.set(signature, cls);
      signatures.push(signature);
    }
    classOf.fill(cls, low, bounds[k + 1]);
  }
  const classes = signatures.length;
  const member = new Uint8Array(Math.max(1, sets.length * classes));
  for (let c = 0; c < classes; c++) for (let s = 0; s < sets.length; s++) member[s * classes + c] = signatures[c].charCodeAt(s) === 49 ? 1 : 0;
  return { classOf, classes, member };
}

module.exports = { OP, compile, widthsOf };
