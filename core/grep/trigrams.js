'use strict';
// A file's trigram signature: a small bit set that holds a hash of every run of three
// characters in its text. A literal with a trigram missing from a file's signature is not in
// the file, so a search that needs the literal passes the file over without reading it. A
// signature may say "maybe" of a file that lacks the literal, never "no" of one that holds it.
//
// Characters are taken as the signature sees them: ASCII letters in lower case, the Kelvin sign
// as k and the long s as s (the two characters past ASCII that match an ASCII letter without
// regard to case), and every other code unit past ASCII folded into the range 128-255, so that
// one signature serves searches with and without case, and a trigram fits 24 bits.

const { APART, LONG_LINE } = require('./lines');

const MIN_BITS = 1 << 9;
const MAX_BITS = 1 << 24;
const GOLDEN = 0x9e3779b1;

// Each code unit as the signature sees it, looked up rather than computed: this runs on every
// character of the project.
const UNIT = new Uint8Array(0x10000);
for (let c = 0; c < 0x10000; c++) UNIT[c] = c < 128 ? (c >= 65 && c <= 90 ? c | 32 : c) : 128 | (c & 127);
UNIT[0x212a] = 0x6b; // the Kelvin sign, k
UNIT[0x017f] = 0x73; // the long s, s

// The bit of a trigram key in a set of `mask` + 1 bits (a power of two): the low bits of a
// multiplicative hash with its high bits folded in, so that a set folded in halves (bit i of
// the half-size set is bit i or bit i + size/2 of the whole) is the set made at half the size.
const bitOf = (key, mask) => {
  const h = Math.imul(key, GOLDEN);
  return (h ^ (h >>> 15)) & mask;
};

function popcount(words) {
  let count = 0;
  for (let i = 0; i < words.length; i++) {
    let v = words[i] - ((words[i] >>> 1) & 0x55555555);
    v = (v & 0x33333333) + ((v >>> 2) & 0x33333333);
    count += (Math.imul((v + (v >>> 4)) & 0x0f0f0f0f, 0x01010101) >>> 24);
  }
  return count;
}

/**
 * The signature of `text`: { bits, apart }, bits an Int32Array of 2^k bits, about two for each
 * distinct trigram (a quarter to two fifths of them set), so that a literal of a few trigrams
 * rarely passes a file that lacks it; made first at about a bit per character, then folded to
 * size. Learnt on the way: the lines that a search matches apart from the rest (see
 * LineScanner), as an Int32Array of start, end and APART flags, or null.
 */
function signatureOf(text) {
  let bits = MIN_BITS;
  while (bits < MAX_BITS && bits < text.length) bits *= 2;
  const whole = new Int32Array(bits >>> 5);
  const mask = bits - 1;
  let key = 0;
  let units = 0; // of the line so far, or-ed
  let lineStart = 0;
  const apart = [];
  const endLine = (end) => {
    const flags = (end - lineStart > LONG_LINE ? APART.LONG : 0) | (units >= 0x80 ? APART.WIDE : 0);
    if (flags !== 0) apart.push(lineStart, end, flags);
  };
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit === 10) {
      endLine(i);
      lineStart = i + 1;
      units = 0;
    } else units |= unit;
    key = ((key << 8) | UNIT[unit]) & 0xffffff;
    if (i < 2) continue;
    const bit = bitOf(key, mask);
    whole[bit >>> 5] |= 1 << (bit & 31);
  }
  // How many distinct trigrams the set holds, from how full it is.
  const full = popcount(whole) / bits;
  const distinct = full >= 1 ? bits : -bits * Math.log(1 - full);
  let size = bits;
  while (size > MIN_BITS && size / 2 >= 2 * distinct) size /= 2;
  if (lineStart < text.length) endLine(text.length);
  const facts = { apart: apart.length === 0 ? null : Int32Array.from(apart) };
  if (size === bits) return { bits: whole, ...facts };
  const words = whole.slice(0, size >>> 5);
  for (let from = words.length; from < whole.length; from += words.length) {
    for (let i = 0; i < words.length; i++) words[i] |= whole[from + i];
  }
  return { bits: words, ...facts };
}

// Whether code unit `c` of a case-insensitive literal can match a character that the signature
// folds otherwise: any character past ASCII (é and É are two there).
const foldsAway = (c) => c >= 128;

/**
 * The trigram keys that a text holding `literal` holds: an Int32Array, empty when the literal
 * is too short. With `ignoreCase`, trigrams with a character whose case variants the signature
 * does not fold together are left out.
 */
function keysOf(literal, ignoreCase) {
  const keys = [];
  for (let i = 2; i < literal.length; i++) {
    const units = [literal.charCodeAt(i - 2), literal.charCodeAt(i - 1), literal.charCodeAt(i)];
    if (ignoreCase && units.some(foldsAway)) continue;
    keys.push((UNIT[units[0]] << 16) | (UNIT[units[1]] << 8) | UNIT[units[2]]);
  }
  return Int32Array.from(keys);
}

/** Whether a text with the signature bits `signature` may hold every trigram of `keys`. */
function mayHoldAll(signature, keys) {
  const mask = signature.length * 32 - 1;
  for (let i = 0; i < keys.length; i++) {
    const bit = bitOf(keys[i], mask);
    if ((signature[bit >>> 5] & (1 << (bit & 31))) === 0) return false;
  }
  return true;
}

/**
 * The filter for a search whose matching lines hold all the runs of at least one branch
 * (literalRuns): a function of a signature's bits, or null when some branch gives no trigram.
 */
function trigramFilter(runs) {
  if (runs === null) return null;
  const branchKeys = runs.branches.map((branch) => {
    const keys = new Set();
    for (const run of branch) for (const key of keysOf(run, runs.ignoreCase)) keys.add(key);
    return Int32Array.from(keys);
  });
  if (branchKeys.some((keys) => keys.length === 0)) return null;
  return (signature) => branchKeys.some((keys) => mayHoldAll(signature, keys));
}

module.exports = { signatureOf, keysOf, mayHoldAll, trigramFilter };
