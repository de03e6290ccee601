'use strict';
// Which characters a case-insensitive match takes for one another: Unicode's simple case
// folding, as JavaScript's engine applies it with the Unicode and ignore-case flags. Used
// where only part of a pattern is case-insensitive, and the engine's flag cannot be.

// Characters that another character becomes in lower or upper case, though they do not become
// it in turn (the Kelvin sign becomes k; k becomes K): made once, when first asked for.
let reverse = null;
function reverseCases() {
  if (reverse !== null) return reverse;
  reverse = new Map();
  for (let cp = 0; cp <= 0x1ffff; cp++) {
    if (cp >= 0xd800 && cp <= 0xdfff) continue;
    const char = String.fromCodePoint(cp);
    for (const other of [char.toLowerCase(), char.toUpperCase()]) {
      const target = other.codePointAt(0);
      if (other.length !== String.fromCodePoint(target).length || target === cp) continue;
      if (!reverse.has(target)) reverse.set(target, []);
      reverse.get(target).push(cp);
    }
  }
  return reverse;
}

const single = (text) => {
  const cp = text.codePointAt(0);
  return text.length === String.fromCodePoint(cp).length ? cp : null;
};

/** The code points that match `cp` without regard to case, `cp` included, in order. */
function caseVariants(cp) {
  const char = String.fromCodePoint(cp);
  const candidates = new Set([cp]);
  for (const other of [char.toLowerCase(), char.toUpperCase()]) {
    const target = single(other);
    if (target === null) continue;
    candidates.add(target);
    for (const back of reverseCases().get(target) ?? []) candidates.add(back);
  }
  for (const back of reverseCases().get(cp) ?? []) candidates.add(back);
  const same = new RegExp(`^\\u{${cp.toString(16)}}$`, 'iu');
  return [...candidates].filter((other) => other === cp || same.test(String.fromCodePoint(other))).sort((a, b) => a - b);
}

let cased = null;
/** Every code point that matches another without regard to case, in order. */
function casedCodePoints() {
  if (cased !== null) return cased;
  cased = [];
  for (let cp = 0; cp <= 0x1ffff; cp++) {
    if (cp >= 0xd800 && cp <= 0xdfff) continue;
    const char = String.fromCodePoint(cp);
    if (char.toLowerCase() === char && char.toUpperCase() === char && !reverseCases().has(cp)) continue;
    if (caseVariants(cp).length > 1) cased.push(cp);
  }
  return cased;
}

module.exports = { caseVariants, casedCodePoints };
