'use strict';
// The syntax tree of a JavaScript expression without the Unicode flag, as pattern.js compiles
// it: what the linear-time engine runs (program.js) and what backtracking.js judges. Characters
// are UTF-16 code units, as in V8 without the flag, so both engines read the same expression the
// same way. Nodes: { t: 'set', r } (sorted, disjoint [low, high] ranges), { t: 'cat', a },
// { t: 'alt', a }, { t: 'rep', a, min, max, greedy }, { t: 'bol' }, { t: 'eol' },
// { t: 'word', negated } (\b, \B), { t: 'look', behind, negated, a }.
const { UnsupportedSyntaxError } = require('../../errors');

const MAX_UNIT = 0xffff;
const WORD = [[0x30, 0x39], [0x41, 0x5a], [0x5f, 0x5f], [0x61, 0x7a]];
const DIGIT = [[0x30, 0x39]];
// WhiteSpace and LineTerminator, as JavaScript's \s has them.
const SPACE = [[0x09, 0x0d], [0x20, 0x20], [0xa0, 0xa0], [0x1680, 0x1680], [0x2000, 0x200a], [0x2028, 0x2029], [0x202f, 0x202f], [0x205f, 0x205f], [0x3000, 0x3000], [0xfeff, 0xfeff]];
const LINE_TERMINATORS = [[0x0a, 0x0a], [0x0d, 0x0d], [0x2028, 0x2029]];
const CONTROL = { n: 0x0a, r: 0x0d, t: 0x09, f: 0x0c, v: 0x0b };

/** Ranges sorted and merged. */
function normalize(ranges) {
  const sorted = ranges.map(([low, high]) => [low, high]).sort((a, b) => a[0] - b[0]);
  const out = [];
  for (const range of sorted) {
    const last = out.at(-1);
    if (last !== undefined && range[0] <= last[1] + 1) last[1] = Math.max(last[1], range[1]);
    else out.push(range);
  }
  return out;
}

function complement(ranges) {
  const out = [];
  let next = 0;
  for (const [low, high] of normalize(ranges)) {
    if (low > next) out.push([next, low - 1]);
    next = high + 1;
  }
  if (next <= MAX_UNIT) out.push([next, MAX_UNIT]);
  return out;
}

// How V8 compares characters under the "i" flag without the Unicode flag: by their upper case,
// when it is one code unit and does not take a character past ASCII into ASCII.
let canonical = null;
function canonicalUnits() {
  if (canonical === null) {
    canonical = new Uint16Array(MAX_UNIT + 1);
    for (let c = 0; c <= MAX_UNIT; c++) {
      const upper = String.fromCharCode(c).toUpperCase();
      const u = upper.length === 1 ? upper.charCodeAt(0) : c;
      canonical[c] = c >= 0x80 && u < 0x80 ? c : u;
    }
  }
  return canonical;
}

/** Every code unit that compares equal to one of `ranges` under the "i" flag. */
function caseClosure(ranges) {
  const canon = canonicalUnits();
  const wanted = new Uint8Array(MAX_UNIT + 1);
  for (const [low, high] of ranges) for (let c = low; c <= high; c++) wanted[canon[c]] = 1;
  const out = [];
  for (let c = 0; c <= MAX_UNIT; c++) {
    if (!wanted[canon[c]]) continue;
    const last = out.at(-1);
    if (last !== undefined && last[1] === c - 1) last[1] = c;
    else out.push([c, c]);
  }
  return out;
}

const ESCAPED_SETS = { d: DIGIT, w: WORD, s: SPACE };

/** The tree of `source` read with `flags` ("i" folds case, "s" lets "." match line ends). */
function parse(source, flags) {
  const ignoreCase = flags.includes('i');
  const dotAll = flags.includes('s');
  let i = 0;
  const fail = (what) => {
    throw new UnsupportedSyntaxError(`${what} at ${i} of /${source}/`);
  };
  const set = (ranges) => ({ t: 'set', r: ignoreCase ? caseClosure(normalize(ranges)) : normalize(ranges) });
  const hex = (width) => {
    const digits = source.slice(i, i + width);
    if (digits.length !== width || !/^[0-9A-Fa-f]+$/.test(digits)) return -1;
    i += width;
    return parseInt(digits, 16);
  };

  // The character of the escape whose backslash was just passed, or a class's ranges; inClass
  // reads \b as a backspace. Returns { unit } or { ranges }.
  function escape(inClass) {
    const c = source[i++];
    if (c === undefined) fail('a trailing backslash');
    const lower = c.toLowerCase();
    if (lower in ESCAPED_SETS && 'dwsDWS'.includes(c)) return { ranges: c === lower ? ESCAPED_SETS[c] : complement(ESCAPED_SETS[lower]) };
    if (c in CONTROL) return { unit: CONTROL[c] };
    if (c === 'b' && inClass) return { unit: 0x08 };
    if (c === '0' && !/[0-9]/.test(source[i] ?? '')) return { unit: 0 };
    if (/[1-9]/.test(c)) fail('a back-reference');
    if (c === 'u' || c === 'x') {
      const unit = hex(c === 'u' ? 4 : 2);
      return { unit: unit === -1 ? c.charCodeAt(0) : unit };
    }
    if (c === 'c' && /[A-Za-z]/.test(source[i] ?? '')) return { unit: source.charCodeAt(i++) % 32 };
    if (c === 'k') fail('a named back-reference');
    return { unit: c.charCodeAt(0) };
  }

  function bracketed() {
    const negated = source[i] === '^';
    if (negated) i++;
    const ranges = [];
    const item = () => {
      if (source[i] === '\\') {
        i++;
        return escape(true);
      }
      return { unit: source.charCodeAt(i++) };
    };
    while (i < source.length && source[i] !== ']') {
      const from = item();
      if (source[i] === '-' && source[i + 1] !== ']' && i + 1 < source.length) {
        const save = i;
        i++;
        const to = item();
        if (from.unit !== undefined && to.unit !== undefined) {
          if (to.unit < from.unit) fail('a range out of order');
          ranges.push([from.unit, to.unit]);
          continue;
        }
        i = save;
      }
      if (from.unit !== undefined) ranges.push([from.unit, from.unit]);
      else ranges.push(...from.ranges);
    }
    if (source[i] !== ']') fail('an unclosed class');
    i++;
    return set(negated ? complement(ranges) : ranges);
  }

  // A count "{n}", "{n,}" or "{n,m}" at i: { min, max, end }, or null when the brace is a character.
  function count() {
    const found = /^\{(\d+)(,(\d*))?\}/.exec(source.slice(i, i + 40));
    if (found === null) return null;
    const min = Number(found[1]);
    const max = found[2] === undefined ? min : found[3] === '' ? Infinity : Number(found[3]);
    return { min, max, end: i + found[0].length };
  }

  function atom() {
    const c = source[i];
    if (c === '(') {
      i++;
      let look = null;
      for (const [opening, behind, negated] of [['?<=', true, false], ['?<!', true, true], ['?=', false, false], ['?!', false, true]]) {
        if (source.startsWith(opening, i)) {
          look = { behind, negated };
          i += opening.length;
          break;
        }
      }
      if (look === null && source.startsWith('?:', i)) i += 2;
      else if (look === null && source.startsWith('?<', i)) {
        const close = source.indexOf('>', i);
        if (close === -1) fail('an unclosed group name');
        i = close + 1;
      } else if (look === null && source[i] === '?') fail('an unknown group');
      const inside = alternation();
      if (source[i] !== ')') fail('an unclosed group');
      i++;
      return look === null ? inside : { t: 'look', ...look, a: inside };
    }
    if (c === '[') {
      i++;
      return bracketed();
    }
    i++;
    if (c === '.') return set(dotAll ? [[0, MAX_UNIT]] : complement(LINE_TERMINATORS));
    if (c === '^') return { t: 'bol' };
    if (c === '$') return { t: 'eol' };
    if (c === '\\') {
      if (source[i] === 'b' || source[i] === 'B') return { t: 'word', negated: source[i++] === 'B' };
      const read = escape(false);
      return set(read.unit === undefined ? read.ranges : [[read.unit, read.unit]]);
    }
    if ('*+?'.includes(c)) fail('nothing to repeat');
    return set([[c.charCodeAt(0), c.charCodeAt(0)]]);
  }

  function repeated(node) {
    let min;
    let max;
    const c = source[i];
    if (c === '*' || c === '+' || c === '?') {
      i++;
      min = c === '+' ? 1 : 0;
      max = c === '?' ? 1 : Infinity;
    } else {
      const counted = c === '{' ? count() : null;
      if (counted === null) return node;
      ({ min, max } = counted);
      i = counted.end;
    }
    if (node.t === 'bol' || node.t === 'eol' || node.t === 'word') fail('a repeated assertion');
    const greedy = source[i] !== '?';
    if (!greedy) i++;
    return { t: 'rep', a: node, min, max, greedy };
  }

  function sequence() {
    const items = [];
    while (i < source.length && source[i] !== '|' && source[i] !== ')') {
      if (source[i] === '{' && count() !== null) fail('nothing to repeat');
      items.push(repeated(atom()));
    }
    return items.length === 1 ? items[0] : { t: 'cat', a: items };
  }

  function alternation() {
    const branches = [sequence()];
    while (source[i] === '|') {
      i++;
      branches.push(sequence());
    }
    return branches.length === 1 ? branches[0] : { t: 'alt', a: branches };
  }

  const tree = alternation();
  if (i < source.length) fail('an unmatched parenthesis');
  return tree;
}

/**
 * The tree that matches the reversed texts of what `tree` matches, where every look-around is
 * of one character of one code unit.
 */
function reversed(tree) {
  switch (tree.t) {
    case 'cat':
      return { t: 'cat', a: tree.a.map(reversed).reverse() };
    case 'alt':
      return { t: 'alt', a: tree.a.map(reversed) };
    case 'rep':
      return { ...tree, a: reversed(tree.a) };
    case 'bol':
      return { t: 'eol' };
    case 'eol':
      return { t: 'bol' };
    case 'look':
      // A look of one character: before a place becomes after it. (Others are never read
      // backwards: see linear-regex.js.)
      return { ...tree, behind: !tree.behind };
    default:
      return tree;
  }
}

module.exports = { parse, normalize, reversed, WORD };
