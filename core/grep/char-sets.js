'use strict';
// Sets of characters as sorted, disjoint ranges of code points, and the expression that matches
// one of them without the Unicode flag: classes for the Basic Multilingual Plane, surrogate
// pairs for the planes above. Without the flag, V8 can hand an expression that backtracks too
// much to its linear-time engine; Unicode classes (\p{Greek}, Unicode \w) are written out this
// way so that they keep that bound.
const { caseVariants, casedCodePoints } = require('./case-folding');

const MAX = 0x10ffff;

/** Sorted, merged copy of `ranges` ([[low, high], ...]). */
function normalize(ranges) {
  const sorted = ranges.filter(([low, high]) => low <= high).sort((a, b) => a[0] - b[0]);
  const out = [];
  for (const [low, high] of sorted) {
    const last = out[out.length - 1];
    if (last !== undefined && low <= last[1] + 1) last[1] = Math.max(last[1], high);
    else out.push([low, high]);
  }
  return out;
}

/** The code points that `ranges` (normalized) leave out. */
function complement(ranges) {
  const out = [];
  let next = 0;
  for (const [low, high] of ranges) {
    if (low > next) out.push([next, low - 1]);
    next = high + 1;
  }
  if (next <= MAX) out.push([next, MAX]);
  return out;
}

/** `ranges` with every character's other cases added (Unicode's simple case folding). */
function caseClosure(ranges) {
  const added = [];
  for (const cp of casedCodePoints()) {
    if (!contains(ranges, cp)) continue;
    for (const variant of caseVariants(cp)) added.push([variant, variant]);
  }
  return added.length === 0 ? ranges : normalize([...ranges, ...added]);
}

function contains(ranges, cp) {
  let low = 0;
  let high = ranges.length - 1;
  while (low <= high) {
    const middle = (low + high) >>> 1;
    if (cp < ranges[middle][0]) high = middle - 1;
    else if (cp > ranges[middle][1]) low = middle + 1;
    else return true;
  }
  return false;
}

// Every code point in order, in three strings (surrogates left out): one code unit each below
// U+D800 and from U+E000, two above U+FFFF. Made once, when first asked for.
let planes = null;
function allCodePoints() {
  if (planes !== null) return planes;
  const make = (from, to) => {
    const parts = [];
    for (let cp = from; cp <= to; cp += 4096) {
      const chunk = [];
      for (let c = cp; c <= Math.min(to, cp + 4095); c++) chunk.push(c);
      parts.push(String.fromCodePoint(...chunk));
    }
    return { from, text: parts.join(''), width: from > 0xffff ? 2 : 1 };
  };
  planes = [make(0, 0xd7ff), make(0xe000, 0xffff), make(0x10000, MAX)];
  return planes;
}

const known = new Map(); // JavaScript class source -> its ranges
/** The ranges of a class in JavaScript's Unicode syntax ("[\\p{L}\\p{Nd}]"), found by running it. */
function rangesOf(classSource) {
  if (known.has(classSource)) return known.get(classSource);
  const runs = new RegExp(`${classSource}+`, 'gu');
  const ranges = [];
  for (const { from, text, width } of allCodePoints()) {
    runs.lastIndex = 0;
    for (let found = runs.exec(text); found !== null; found = runs.exec(text)) {
      const low = from + found.index / width;
      ranges.push([low, low + found[0].length / width - 1]);
    }
  }
  known.set(classSource, ranges);
  return ranges;
}

const hex = (unit) => `\\u${unit.toString(16).toUpperCase().padStart(4, '0')}`;
const span = (low, high) => (low === high ? hex(low) : `${hex(low)}-${hex(high)}`);

/**
 * One atom, without the Unicode flag, that matches one character of `ranges` (normalized): a
 * class of code units, or an alternation with the surrogate pairs of characters past U+FFFF.
 */
function setSource(ranges) {
  const units = [];
  const pairs = new Map(); // high surrogate -> ranges of low surrogates
  for (const [low, high] of ranges) {
    // Text read from files holds no lone surrogate: the code units of surrogates stand only for
    // halves of pairs, and a class of units must not take half of a pair.
    if (low < 0xd800) units.push(span(low, Math.min(high, 0xd7ff)));
    if (high >= 0xe000 && low <= 0xffff) units.push(span(Math.max(low, 0xe000), Math.min(high, 0xffff)));
    for (let cp = Math.max(low, 0x10000); cp <= high; ) {
      const lead = 0xd800 + ((cp - 0x10000) >> 10);
      const lastOfLead = 0x10000 + ((lead - 0xd800 + 1) << 10) - 1;
      const to = Math.min(high, lastOfLead);
      if (!pairs.has(lead)) pairs.set(lead, []);
      pairs.get(lead).push([0xdc00 + ((cp - 0x10000) & 0x3ff), 0xdc00 + ((to - 0x10000) & 0x3ff)]);
      cp = to + 1;
    }
  }
  const single = `[${units.join('')}]`;
  if (pairs.size === 0) return single;
  // Leads whose every trail is taken are one class of leads.
  const alternatives = [];
  const fullLeads = [];
  for (const [lead, trails] of pairs) {
    if (trails.length === 1 && trails[0][0] === 0xdc00 && trails[0][1] === 0xdfff) fullLeads.push([lead, lead]);
    else alternatives.push(`${hex(lead)}[${trails.map(([a, b]) => span(a, b)).join('')}]`);
  }
  if (fullLeads.length > 0) alternatives.unshift(`[${normalize(fullLeads).map(([a, b]) => span(a, b)).join('')}][\\uDC00-\\uDFFF]`);
  // The class first: most characters of most text are below U+10000.
  return `(?:${units.length > 0 ? `${single}|` : ''}${alternatives.join('|')})`;
}

/** A negated class of the code units of `ranges` below U+10000: right for every character there. */
function negatedUnits(ranges) {
  const units = ranges.filter(([low]) => low <= 0xffff).map(([low, high]) => span(low, Math.min(high, 0xffff)));
  return `[^${units.join('')}]`;
}

module.exports = { normalize, complement, caseClosure, negatedUnits, rangesOf, setSource, MAX };
