'use strict';
// Patterns as ripgrep users write them (Rust's regex syntax, RE2's family), turned into
// JavaScript's: \A and \z, \pL and \p{Greek}, \x{263A}, POSIX classes inside brackets, \Q...\E,
// (?P<name>...), inline flags anywhere and scoped ((?i), (?x), (?U), (?-i:...)), Unicode \w,
// \d, \s and \b, and Unicode's case folding. A form that JavaScript would read as something
// else, or that could make a search take time exponential in its input (backreferences,
// look-around), is refused with a message that names it: never a silently different search.
//
// Each pattern becomes two expressions, neither with the Unicode flag (so that V8 may hand them
// to its linear-time engine; see pattern.js): one exact for any text, its classes written out
// as sets of characters; and one for text that is all ASCII, where \w, \d, \s, \b and the
// ignore-case flag keep JavaScript's own (faster) meaning, the same there.
const { BadPatternError } = require('../errors');
const { caseVariants } = require('./case-folding');
const { caseClosure, complement, negatedUnits, normalize, rangesOf, setSource } = require('./char-sets');

const POSIX_CLASSES = {
  alnum: [[0x30, 0x39], [0x41, 0x5a], [0x61, 0x7a]],
  alpha: [[0x41, 0x5a], [0x61, 0x7a]],
  ascii: [[0x00, 0x7f]],
  blank: [[0x09, 0x09], [0x20, 0x20]],
  cntrl: [[0x00, 0x1f], [0x7f, 0x7f]],
  digit: [[0x30, 0x39]],
  graph: [[0x21, 0x7e]],
  lower: [[0x61, 0x7a]],
  print: [[0x20, 0x7e]],
  punct: [[0x21, 0x2f], [0x3a, 0x40], [0x5b, 0x60], [0x7b, 0x7e]],
  space: [[0x09, 0x0d], [0x20, 0x20]],
  upper: [[0x41, 0x5a]],
  word: [[0x30, 0x39], [0x41, 0x5a], [0x5f, 0x5f], [0x61, 0x7a]],
  xdigit: [[0x30, 0x39], [0x41, 0x46], [0x61, 0x66]],
};

// The Unicode classes of \d, \s and \w, and the ASCII ones of (?-u).
const UNICODE_CLASSES = { d: '\\p{Nd}', s: '\\p{White_Space}', w: '[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}]' };
const ASCII_CLASSES = { d: 'digit', s: 'space', w: 'word' };
const CLASS_ESCAPES = new Set([...'dDwWsS']);
const OTHER_ESCAPES = { n: 0x0a, r: 0x0d, t: 0x09, f: 0x0c, v: 0x0b, a: 0x07, e: 0x1b, 0: 0x00 };
const PUNCTUATION = /[\\^$.|?*+()[\]{}\-/#&~ <>!=:,'"`@%;_]/;

const MAX_COUNT = 4294967295; // a count ripgrep reads; beyond it, it reads none

const isSpace = (c) => c === ' ' || c === '\t' || c === '\n' || c === '\r' || c === '\f' || c === '\v';

/** The characters of a class escape (d, D, w, W, s, S), Unicode or ASCII. */
function escapeRanges(escape, unicode) {
  const lower = escape.toLowerCase();
  const ranges = unicode ? rangesOf(UNICODE_CLASSES[lower]) : POSIX_CLASSES[ASCII_CLASSES[lower]];
  return escape === lower ? ranges : complement(ranges);
}

// "\\p{name}" as JavaScript has it: a script's name alone (\\p{Greek}) is written
// \\p{Script=Greek} there.
function unicodeClass(kind, name, refuse) {
  for (const candidate of name.includes('=') ? [name] : [name, `Script=${name}`]) {
    try {
      new RegExp(`\\${kind}{${candidate}}`, 'u');
      return `\\${kind}{${candidate}}`;
    } catch {}
  }
  return refuse(`unknown Unicode class \\${kind}{${name}}`);
}

// A literal character in an expression without the Unicode flag: itself, escaped when it is
// syntax, a \u escape when unprintable, a group of two surrogates past U+FFFF.
function literalText(cp) {
  if (cp > 0xffff) return setSource([[cp, cp]]);
  const char = String.fromCharCode(cp);
  if (/[\\^$.|?*+()[\]{}/]/.test(char)) return `\\${char}`;
  if (cp < 0x20 || cp === 0x7f || (cp >= 0xd800 && cp <= 0xdfff)) return `\\u${cp.toString(16).padStart(4, '0')}`;
  return char;
}

/**
 * The escape of one character at `i` of `pattern` (its backslash): { cp, end }, end just past
 * it, or null when the escape is not one of a character (\d, \p, \b...). Refuses a bad one.
 */
function readEscapedCodePoint(pattern, i, refuse) {
  const next = pattern[i + 1];
  if (next === 'x' || next === 'u' || next === 'U') {
    if (pattern[i + 2] === '{') {
      const close = pattern.indexOf('}', i + 3);
      const digits = pattern.slice(i + 3, close);
      if (close === -1 || !/^[0-9A-Fa-f]{1,6}$/.test(digits) || parseInt(digits, 16) > 0x10ffff) refuse(`a bad \\${next}{...} escape`);
      return { cp: parseInt(digits, 16), end: close + 1 };
    }
    const width = { x: 2, u: 4, U: 8 }[next];
    const digits = pattern.slice(i + 2, i + 2 + width);
    if (!new RegExp(`^[0-9A-Fa-f]{${width}}$`).test(digits) || parseInt(digits, 16) > 0x10ffff) refuse(`a bad \\${next} escape`);
    return { cp: parseInt(digits, 16), end: i + 2 + width };
  }
  if (next in OTHER_ESCAPES) return { cp: OTHER_ESCAPES[next], end: i + 2 };
  if (PUNCTUATION.test(next)) return { cp: next.codePointAt(0), end: i + 2 };
  return null;
}

/** The characters of the \p{...}, \pX, \P{...} or \PX at `i` of `pattern`: { ranges, end }. */
function readProperty(pattern, i, refuse) {
  const kind = pattern[i + 1];
  let name;
  let end;
  if (pattern[i + 2] === '{') {
    const close = pattern.indexOf('}', i + 3);
    if (close === -1) refuse(`an unclosed \\${kind}{...}`);
    name = pattern.slice(i + 3, close);
    end = close + 1;
  } else if (/[A-Za-z]/.test(pattern[i + 2] ?? '')) {
    name = pattern[i + 2];
    end = i + 3;
  } else refuse(`\\${kind} needs a class name`);
  const ranges = rangesOf(unicodeClass('p', name, refuse));
  return { ranges: kind === 'P' ? complement(ranges) : ranges, end };
}

/**
 * Reads `pattern` in the dialect: { any, ascii, ignoreCase, asciiSafe }. any and ascii are
 * sources without the Unicode flag; ignoreCase says the whole pattern is case-insensitive, which
 * the ascii one leaves to the flag (the other has it written out); asciiSafe says the ascii one
 * finds the same lines as the other in a text that is all ASCII. Throws BadPatternError for a
 * form it does not take.
 */
function translate(pattern) {
  const refuse = (what) => {
    throw new BadPatternError(`invalid regular expression "${pattern}": ${what}`);
  };
  const ignoreCase = wholeIgnoreCase(pattern);
  let any = '';
  let ascii = '';
  let asciiSafe = true;
  const emit = (forAny, forAscii = forAny) => {
    any += forAny;
    ascii += forAscii;
  };
  // Flags in force: i (case-insensitive), x (spaces and comments ignored), U (greed swapped),
  // u (Unicode classes). A group restores the flags outside it.
  let flags = { i: ignoreCase, x: false, U: false, u: true };
  const outer = [];
  // A set of characters, folded where case does not count (in the ascii expression, the flag
  // folds for a whole-pattern (?i)).
  const emitSet = (ranges, { fold = flags.i } = {}) => {
    emit(setSource(fold ? caseClosure(ranges) : ranges), setSource(fold && !ignoreCase ? caseClosure(ranges) : ranges));
  };
  const literal = (cp) => {
    // Lines are searched one at a time: a line feed would never match, and ripgrep refuses it.
    if (cp === 0x0a) refuse('a line feed cannot be matched: lines are searched one at a time');
    // A character past ASCII may match an ASCII one without regard to case (the long s, s),
    // which the flag in the ascii expression does not know.
    if (cp >= 0x80 && flags.i && ignoreCase) asciiSafe = false;
    const folds = flags.i && caseVariants(cp).length > 1;
    if (!folds) return emit(literalText(cp));
    const variants = normalize(caseVariants(cp).map((v) => [v, v]));
    emit(setSource(variants), ignoreCase ? literalText(cp) : setSource(variants));
  };

  let i = 0;
  // Skips what (?x) ignores at i: spaces and comments.
  const skipIgnored = () => {
    while (flags.x && i < pattern.length) {
      if (isSpace(pattern[i])) i++;
      else if (pattern[i] === '#') {
        const end = pattern.indexOf('\n', i);
        i = end === -1 ? pattern.length : end + 1;
      } else break;
    }
  };
  // A quantifier at i, if any: emitted with its greed as the flags say.
  const quantifier = () => {
    skipIgnored();
    const found = /^(?:[*+?]|\{\d+(?:,\d*)?\})/.exec(pattern.slice(i));
    if (found === null) return;
    for (const count of found[0].match(/\d+/g) ?? []) if (Number(count) > MAX_COUNT) refuse(`the repetition count ${count} is too large (at most ${MAX_COUNT})`);
    i += found[0].length;
    skipIgnored();
    let lazy = pattern[i] === '?';
    if (lazy) i++;
    if (flags.U) lazy = !lazy;
    emit(found[0] + (lazy ? '?' : ''));
  };
  // A word boundary (\b) or its opposite (\B), by Unicode's word characters or ASCII's.
  const boundary = (negated) => {
    if (!flags.u) return emit(negated ? '\\B' : '\\b');
    const word = setSource(rangesOf(UNICODE_CLASSES.w));
    const edge = `(?:(?<=${word})(?!${word})|(?<!${word})(?=${word}))`;
    const inside = `(?:(?<=${word})(?=${word})|(?<!${word})(?!${word}))`;
    emit(negated ? inside : edge, negated ? '\\B' : '\\b');
  };

  while (i < pattern.length) {
    skipIgnored();
    if (i >= pattern.length) break;
    const c = pattern[i];
    let atom = true; // whether a quantifier may follow what was read
    if (c === '\\') {
      const next = pattern[i + 1];
      if (next === undefined) refuse('a pattern cannot end in a backslash');
      if (next === 'Q') {
        const end = pattern.indexOf('\\E', i + 2);
        const quoted = pattern.slice(i + 2, end === -1 ? pattern.length : end);
        i = end === -1 ? pattern.length : end + 2;
        // A quantifier after \Q...\E applies to its last character, as in the dialect.
        for (const char of quoted) literal(char.codePointAt(0));
      } else if (next === 'A' || next === 'z') {
        emit(next === 'A' ? '^' : '$');
        i += 2;
      } else if (next === 'p' || next === 'P') {
        const property = readProperty(pattern, i, refuse);
        i = property.end;
        emitSet(property.ranges);
      } else if (CLASS_ESCAPES.has(next)) {
        i += 2;
        // The ASCII expression keeps JavaScript's own \d, \w, \s: the same in ASCII text.
        emit(setSource(escapeRanges(next, flags.u)), flags.u ? `\\${next}` : setSource(escapeRanges(next, false)));
      } else if (next === 'b' || next === 'B') {
        i += 2;
        boundary(next === 'B');
        atom = false;
      } else if (next >= '1' && next <= '9') {
        refuse(`backreferences (\\${next}) are not supported`);
      } else if (next === 'k' && pattern[i + 2] === '<') {
        refuse('backreferences (\\k<...>) are not supported');
      } else {
        const escaped = readEscapedCodePoint(pattern, i, refuse);
        if (escaped === null) refuse(`unknown escape \\${next}`);
        i = escaped.end;
        literal(escaped.cp);
      }
    } else if (c === '[') {
      const made = translateClass(pattern, i, flags, ignoreCase, refuse);
      i = made.end;
      emit(made.any, made.ascii);
      asciiSafe &&= made.asciiSafe;
    } else if (c === '(') {
      atom = false;
      const rest = pattern.slice(i + 1);
      if (!rest.startsWith('?')) {
        outer.push(flags);
        emit('(');
        i++;
      } else if (/^\?<?[=!]/.test(rest)) {
        refuse(`look-around (${rest.startsWith('?<') ? rest.slice(1, 3) : rest[1]}) is not supported`);
      } else if (rest.startsWith('?P<') || /^\?<[A-Za-z_]/.test(rest)) {
        outer.push(flags);
        emit('(?<');
        i += rest.startsWith('?P<') ? 4 : 3;
      } else if (rest.startsWith('?:')) {
        outer.push(flags);
        emit('(?:');
        i += 3;
      } else {
        const group = /^\?([A-Za-z]*)(?:-([A-Za-z]*))?([):])/.exec(rest);
        if (group === null) refuse('an unknown group form (?...');
        const [whole, on, off = '', end] = group;
        const unknown = /[^imsxuU]/.exec(on + off);
        if (unknown) refuse(`an unknown flag ${unknown[0]} in ${pattern.slice(i, i + 1 + whole.length)}`);
        if (on === '' && off === '') refuse(`an empty flag group ${pattern.slice(i, i + 1 + whole.length)}`);
        // (?m) and (?s) change nothing when each line is matched on its own.
        const set = { ...flags };
        for (const flag of on) if (flag in set) set[flag] = true;
        for (const flag of off) if (flag in set) set[flag] = false;
        i += 1 + whole.length;
        if (end === ':') {
          outer.push(flags);
          emit('(?:');
        }
        flags = set;
      }
    } else if (c === ')') {
      if (outer.length === 0) refuse('an unopened group )');
      flags = outer.pop();
      emit(')');
      i++;
    } else if (c === '|' || c === '^' || c === '$') {
      emit(c);
      i++;
      atom = false;
    } else if (c === '.') {
      emit('.');
      i++;
    } else if (/^(?:[*+?]|\{\d+(?:,\d*)?\})/.test(pattern.slice(i))) {
      refuse('a repetition with nothing to repeat');
    } else {
      const cp = pattern.codePointAt(i);
      i += cp > 0xffff ? 2 : 1;
      literal(cp);
    }
    if (atom) quantifier();
  }
  if (outer.length > 0) refuse('unterminated group');
  return { any, ascii, ignoreCase, asciiSafe };
}

// Whether the pattern is case-insensitive as a whole: it opens with a flag group that turns
// (?i) on, and no later group turns it off or on again.
function wholeIgnoreCase(pattern) {
  const leading = /^\(\?([a-zA-Z]*)\)/.exec(pattern);
  if (leading === null || !leading[1].includes('i')) return false;
  return !/\(\?[A-Za-z]*-?[A-Za-z]*i/.test(pattern.slice(leading[0].length).replace(/\\./g, ''));
}

// The set operations of a class, on sets of ranges: && (both), -- (the first without the
// second), ~~ (either but not both).
const intersect = (a, b) => complement(normalize([...complement(a), ...complement(b)]));
const SET_OPERATIONS = {
  '&': intersect,
  '-': (a, b) => intersect(a, complement(b)),
  '~': (a, b) => normalize([...intersect(a, complement(b)), ...intersect(b, complement(a))]),
};

/**
 * The class that opens at `start` ("[...]"): { end, any, ascii, asciiSafe }. A class may hold
 * classes of its own ("[a[bc]]", their union) and set operations ("[a-z&&[^aeiou]]", "--",
 * "~~"), which bind less than the union of the members around them and go left to right; each
 * side is folded (under "i") before the operation, and the class before it is negated.
 */
function translateClass(pattern, start, flags, ignoreCase, refuse) {
  let i = start;
  let composite = false; // whether nested classes or set operations were met
  const skipIgnored = () => {
    while (flags.x && isSpace(pattern[i] ?? '')) i++;
  };
  // One member's code point at i, or null when the member is not a single character.
  const member = () => {
    if (pattern[i] !== '\\') {
      const cp = pattern.codePointAt(i);
      i += cp > 0xffff ? 2 : 1;
      return cp;
    }
    if (pattern[i + 1] === undefined) refuse('a pattern cannot end in a backslash');
    const escaped = readEscapedCodePoint(pattern, i, refuse);
    if (escaped === null) return null;
    i = escaped.end;
    return escaped.cp;
  };
  const isOperation = (at) => (pattern[at] === '&' || pattern[at] === '-' || pattern[at] === '~') && pattern[at + 1] === pattern[at];
  // The class at i, read up to its "]": { negated, operands }, each operand the members between
  // two set operations ({ operation, both, anyOnly, asciiOnly }: the members the same in both
  // expressions, and those whose meaning differs, the exact one's and the ASCII one's).
  const bracketed = () => {
    i++;
    const negated = pattern[i] === '^';
    if (negated) i++;
    const operand = (operation) => ({ operation, both: [], anyOnly: [], asciiOnly: [] });
    const operands = [operand(null)];
    let first = true;
    for (;;) {
      skipIgnored();
      if (i >= pattern.length) refuse('an unclosed character class');
      const current = operands[operands.length - 1];
      const c = pattern[i];
      if (c === ']' && !first) {
        i++;
        break;
      }
      first = false;
      if (isOperation(i)) {
        composite = true;
        operands.push(operand(c));
        i += 2;
        continue;
      }
      if (c === '[' && pattern[i + 1] === ':') {
        const close = pattern.indexOf(':]', i + 2);
        const name = close === -1 ? '' : pattern.slice(i + 2, close);
        const negatedPosix = name.startsWith('^');
        const posix = POSIX_CLASSES[negatedPosix ? name.slice(1) : name];
        if (posix === undefined) refuse(`unknown POSIX class [:${name}:]`);
        current.both.push(...(negatedPosix ? complement(posix) : posix));
        i = close + 2;
        continue;
      }
      if (c === '[') {
        composite = true;
        const inner = setsOf(bracketed());
        current.anyOnly.push(...inner.any);
        current.asciiOnly.push(...inner.ascii);
        continue;
      }
      if (c === '\\' && CLASS_ESCAPES.has(pattern[i + 1])) {
        const next = pattern[i + 1];
        current.anyOnly.push(...escapeRanges(next, flags.u));
        current.asciiOnly.push(...escapeRanges(next, false));
        i += 2;
        continue;
      }
      if (c === '\\' && (pattern[i + 1] === 'p' || pattern[i + 1] === 'P')) {
        const property = readProperty(pattern, i, refuse);
        i = property.end;
        current.both.push(...property.ranges);
        continue;
      }
      const low = member();
      if (low === null) refuse(`unknown escape \\${pattern[i + 1]}`);
      skipIgnored();
      if (pattern[i] === '-' && pattern[i + 1] !== ']' && i + 1 < pattern.length && !isOperation(i)) {
        i++;
        skipIgnored();
        const high = member();
        if (high === null) refuse('a range that ends in a class escape');
        if (high < low) refuse(`an invalid range ${String.fromCodePoint(low)}-${String.fromCodePoint(high)}`);
        current.both.push([low, high]);
      } else {
        current.both.push([low, low]);
      }
    }
    return { negated, operands };
  };
  // The sets of a class as bracketed() read it, folded and negated as the flags say: { any,
  // ascii }, the ASCII one folded too, so that it needs no flag.
  const setsOf = ({ negated, operands }) => {
    const sets = operands.map(({ operation, both, anyOnly, asciiOnly }) => {
      const fold = (ranges) => (flags.i ? caseClosure(normalize(ranges)) : normalize(ranges));
      return { operation, any: fold([...both, ...anyOnly]), ascii: fold([...both, ...asciiOnly]) };
    });
    let { any, ascii } = sets[0];
    for (const { operation, any: anyRight, ascii: asciiRight } of sets.slice(1)) {
      any = SET_OPERATIONS[operation](any, anyRight);
      ascii = SET_OPERATIONS[operation](ascii, asciiRight);
    }
    // As ripgrep has it: an operation whose class holds no character is a mistake.
    if (sets.length > 1 && any.length === 0) refuse('a class set operation that leaves no character');
    return negated ? { any: complement(any), ascii: complement(ascii) } : { any, ascii };
  };

  const read = bracketed();
  if (composite) {
    const { any, ascii } = setsOf(read);
    // Both sets are written out whole; a whole-pattern (?i) still puts its flag on the ASCII
    // expression, which a set closed under case folding does not mind.
    return { end: i, any: setSource(any), ascii: setSource(ascii), asciiSafe: !(flags.i && ignoreCase) };
  }
  const { negated } = read;
  const { both, anyOnly, asciiOnly } = read.operands[0];
  // A character past ASCII may match an ASCII one without regard to case, which the flag in the
  // ascii expression does not know.
  const asciiSafe = !(flags.i && ignoreCase && both.some(([, high]) => high >= 0x80));
  let anySet = normalize([...both, ...anyOnly]);
  if (flags.i) anySet = caseClosure(anySet);
  let asciiSet = normalize([...both, ...asciiOnly]);
  if (flags.i && !ignoreCase) asciiSet = caseClosure(asciiSet);
  return {
    end: i,
    any: setSource(negated ? complement(anySet) : anySet),
    // Where the flag folds case, a negated class stays one, so that the flag leaves out every
    // case of its members; ASCII text holds none of the characters that this form misses.
    ascii: negated ? negatedUnits(asciiSet) : setSource(asciiSet),
    asciiSafe,
  };
}

module.exports = { translate };
