'use strict';
// Patterns as ripgrep users write them (Rust's regex syntax, RE2's family), turned into
// JavaScript's: \A and \z, \pL and \p{Greek}, \x{263A}, POSIX classes inside brackets, \Q...\E,
// (?P<name>...), inline flags anywhere and scoped ((?i), (?x), (?U), (?-i:...)), and Unicode
// \w, \d, \s and \b. A form that JavaScript would read as something else, or that could make a
// search take time exponential in its input (backreferences, look-around), is refused with a
// message that names it: never a silently different search.
//
// Each pattern becomes two expressions: one exact for any text, and one for text that is all
// ASCII, where \w, \d, \s and \b keep JavaScript's ASCII meaning (the same there) and the
// expression can run without the Unicode flag, on the engine that bounds backtracking.
const { BadPatternError } = require('../errors');
const { caseVariants } = require('./case-folding');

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

// Unicode's word characters, as the dialect defines \w.
const WORD = '\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}';
// The Unicode meaning of each class escape: inside a class, and on its own.
const UNICODE_ESCAPES = {
  d: { inClass: '\\p{Nd}', alone: '\\p{Nd}' },
  D: { inClass: '\\P{Nd}', alone: '\\P{Nd}' },
  s: { inClass: '\\p{White_Space}', alone: '\\p{White_Space}' },
  S: { inClass: '\\P{White_Space}', alone: '\\P{White_Space}' },
  w: { inClass: WORD, alone: `[${WORD}]` },
  W: { inClass: null, alone: `[^${WORD}]` },
  b: { inClass: null, alone: `(?:(?<=[${WORD}])(?![${WORD}])|(?<![${WORD}])(?=[${WORD}]))` },
  B: { inClass: null, alone: `(?:(?<=[${WORD}])(?=[${WORD}])|(?<![${WORD}])(?![${WORD}]))` },
};
const ASCII_ESCAPES = { d: '0-9', w: '0-9A-Za-z_', s: '\\t\\n\\v\\f\\r ' };
const CLASS_ESCAPES = new Set([...'dDwWsS']);
const OTHER_ESCAPES = { n: 0x0a, r: 0x0d, t: 0x09, f: 0x0c, v: 0x0b, a: 0x07, e: 0x1b, 0: 0x00 };
const PUNCTUATION = /[\\^$.|?*+()[\]{}\-/#&~ <>!=:,'"`@%;_]/;
// Classes whose case-insensitive meaning is another class: refused inside a scoped (?i).
const CASED_CLASSES = /^(?:Lu|Ll|Lt|LC|Uppercase|Lowercase|Uppercase_Letter|Lowercase_Letter|Titlecase_Letter|Cased_Letter|Upper|Lower)$/;
const MAX_FOLDED_RANGE = 0x3000; // the widest range a scoped (?i) folds, code point by code point

const isSpace = (c) => c === ' ' || c === '\t' || c === '\n' || c === '\r' || c === '\f' || c === '\v';
const hex = (cp, width) => cp.toString(16).toUpperCase().padStart(width, '0');

// A code point as a class member or a literal: in Unicode mode \u{...}; else \uXXXX, or its
// surrogate pair (a literal only).
function codePoint(cp, unicode) {
  if (/[0-9A-Za-z]/.test(String.fromCodePoint(cp))) return String.fromCodePoint(cp);
  if (unicode) return `\\u{${hex(cp, 4)}}`;
  if (cp <= 0xffff) return `\\u${hex(cp, 4)}`;
  const high = 0xd800 + ((cp - 0x10000) >> 10);
  const low = 0xdc00 + ((cp - 0x10000) & 0x3ff);
  return `(?:\\u${hex(high, 4)}\\u${hex(low, 4)})`;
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

/**
 * Reads `pattern` in the dialect. Returns { any, ascii, ignoreCase, asciiSafe }: any and ascii
 * are { source, unicode } (unicode: whether the source needs the Unicode flag); ignoreCase
 * says the whole pattern is case-insensitive (the flag, not a rewrite); asciiSafe says the
 * ascii expression finds the same lines as the other in a text that is all ASCII. Throws
 * BadPatternError for a form it does not take.
 */
function translate(pattern) {
  const refuse = (what) => {
    throw new BadPatternError(`invalid regular expression "${pattern}": ${what}`);
  };
  const ignoreCase = wholeIgnoreCase(pattern);
  let any = '';
  let ascii = '';
  let anyUnicode = ignoreCase; // Unicode case folding needs the flag
  let asciiUnicode = false;
  let asciiSafe = true;
  const emit = (forAny, forAscii = forAny) => {
    any += forAny;
    ascii += forAscii;
  };
  // Flags in force: i (case-insensitive, rewritten when not the whole pattern's), x (spaces and
  // comments ignored), U (greed swapped), u (Unicode classes). A group restores its outer flags.
  let flags = { i: ignoreCase, x: false, U: false, u: true };
  const outer = [];

  // A literal code point, folded when a scoped (?i) is in force.
  const literal = (cp) => {
    // A character past ASCII may match an ASCII one without regard to case (the long s, s).
    if (cp >= 0x80) asciiSafe = false;
    if (cp > 0xffff) {
      anyUnicode = true;
      asciiUnicode = true;
    }
    const variants = flags.i && !ignoreCase ? caseVariants(cp) : [cp];
    if (variants.length === 1) return emit(literalText(cp, anyUnicode), literalText(cp, asciiUnicode));
    if (variants.some((v) => v > 0xffff)) {
      anyUnicode = true;
      asciiUnicode = true;
    }
    emit(`[${variants.map((v) => codePoint(v, v > 0xffff)).join('')}]`);
  };
  const literalText = (cp, unicode) => {
    const char = String.fromCodePoint(cp);
    if (/[\\^$.|?*+()[\]{}/]/.test(char)) return `\\${char}`;
    if (cp < 0x20 || cp === 0x7f) return codePoint(cp, unicode);
    return char;
  };

  let i = 0;
  // The code point of the escape at i (after the backslash), or null when it is not one of
  // those; moves i past it.
  const escapedCodePoint = () => {
    const next = pattern[i + 1];
    if (next === 'x' || next === 'u') {
      if (pattern[i + 2] === '{') {
        const close = pattern.indexOf('}', i + 3);
        const digits = pattern.slice(i + 3, close);
        if (close === -1 || !/^[0-9A-Fa-f]{1,6}$/.test(digits) || parseInt(digits, 16) > 0x10ffff) refuse(`a bad \\${next}{...} escape`);
        i = close + 1;
        return parseInt(digits, 16);
      }
      const width = next === 'x' ? 2 : 4;
      const digits = pattern.slice(i + 2, i + 2 + width);
      if (!new RegExp(`^[0-9A-Fa-f]{${width}}$`).test(digits)) refuse(`a bad \\${next} escape`);
      i += 2 + width;
      return parseInt(digits, 16);
    }
    if (next in OTHER_ESCAPES) {
      i += 2;
      return OTHER_ESCAPES[next];
    }
    if (PUNCTUATION.test(next)) {
      i += 2;
      return next.codePointAt(0);
    }
    return null;
  };
  // \p{...} or \pX at i: its JavaScript form; moves i past it.
  const propertyClass = () => {
    const kind = pattern[i + 1];
    let name;
    if (pattern[i + 2] === '{') {
      const close = pattern.indexOf('}', i + 3);
      if (close === -1) refuse(`an unclosed \\${kind}{...}`);
      name = pattern.slice(i + 3, close);
      i = close + 1;
    } else if (/[A-Za-z]/.test(pattern[i + 2] ?? '')) {
      name = pattern[i + 2];
      i += 3;
    } else refuse(`\\${kind} needs a class name`);
    if (flags.i && !ignoreCase && CASED_CLASSES.test(name.replace(/^(?:gc|General_Category)=/, ''))) {
      refuse(`\\${kind}{${name}} inside a case-insensitive group that is not the whole pattern is not supported`);
    }
    anyUnicode = true;
    asciiUnicode = true;
    return unicodeClass(kind, name, refuse);
  };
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
    i += found[0].length;
    skipIgnored();
    let lazy = pattern[i] === '?';
    if (lazy) i++;
    if (flags.U) lazy = !lazy;
    emit(found[0] + (lazy ? '?' : ''));
  };

  while (i < pattern.length) {
    skipIgnored();
    if (i >= pattern.length) break;
    const c = pattern[i];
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
        emit(propertyClass());
      } else if (CLASS_ESCAPES.has(next) || next === 'b' || next === 'B') {
        i += 2;
        const forAscii = `\\${next}`;
        emit(flags.u ? UNICODE_ESCAPES[next].alone : asciiMeaning(next), forAscii);
        if (flags.u) anyUnicode = true;
      } else if (next >= '1' && next <= '9') {
        refuse(`backreferences (\\${next}) are not supported`);
      } else if (next === 'k' && pattern[i + 2] === '<') {
        refuse('backreferences (\\k<...>) are not supported');
      } else {
        const cp = escapedCodePoint();
        if (cp === null) refuse(`unknown escape \\${next}`);
        literal(cp);
      }
    } else if (c === '[') {
      const made = translateClass(pattern, i, flags, ignoreCase, refuse);
      i = made.end;
      emit(made.any, made.ascii);
      anyUnicode ||= made.anyUnicode;
      asciiUnicode ||= made.asciiUnicode;
      asciiSafe &&= made.asciiSafe;
    } else if (c === '(') {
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
        const set = { ...flags };
        for (const flag of on) if (flag in set) set[flag] = true;
        for (const flag of off) if (flag in set) set[flag] = false;
        i += 1 + whole.length;
        if (end === ':') {
          outer.push(flags);
          emit('(?:');
        }
        flags = set;
        continue;
      }
    } else if (c === ')') {
      if (outer.length === 0) refuse('an unopened group )');
      flags = outer.pop();
      emit(')');
      i++;
      quantifier();
    } else if (c === '|' || c === '^' || c === '$' || c === '.') {
      emit(c);
      i++;
      if (c === '.') quantifier();
    } else if (/^[*+?]|^\{\d+(?:,\d*)?\}/.test(pattern.slice(i))) {
      refuse('a repetition with nothing to repeat');
    } else {
      const cp = pattern.codePointAt(i);
      i += cp > 0xffff ? 2 : 1;
      literal(cp);
    }
    if (c !== '(' && c !== ')' && c !== '.' && c !== '|' && c !== '^' && c !== '$') quantifier();
  }
  if (outer.length > 0) refuse('unterminated group');
  return {
    any: { source: any, unicode: anyUnicode },
    ascii: { source: ascii, unicode: asciiUnicode },
    ignoreCase,
    asciiSafe,
  };
}

// What \d, \w, \s, \b and their negations mean with (?-u): the ASCII classes.
function asciiMeaning(escape) {
  const lower = escape.toLowerCase();
  if (lower === 'b') return `\\${escape}`;
  const range = ASCII_ESCAPES[lower];
  return escape === lower ? `[${range}]` : `[^${range}]`;
}

// Whether the pattern is case-insensitive as a whole: it opens with a flag group that turns
// (?i) on, and no later group turns it off or on again.
function wholeIgnoreCase(pattern) {
  const leading = /^\(\?([a-zA-Z]*)\)/.exec(pattern);
  if (leading === null || !leading[1].includes('i')) return false;
  return !/\(\?[A-Za-z]*-?[A-Za-z]*i/.test(pattern.slice(leading[0].length).replace(/\\./g, ''));
}

/**
 * The class that opens at `start` ("[...]"): { end, any, ascii, anyUnicode, asciiUnicode,
 * asciiSafe }.
 */
function translateClass(pattern, start, flags, ignoreCase, refuse) {
  let i = start + 1;
  const negated = pattern[i] === '^';
  if (negated) i++;
  const ranges = []; // [low, high] code points
  const anyParts = []; // class escapes for the exact expression
  const asciiParts = []; // and for the ASCII one
  let notWord = false; // \W inside the class (Unicode): the class is rewritten around it
  let anyUnicode = false; // whether each expression needs the Unicode flag for this class
  let asciiUnicode = false;
  let asciiSafe = true;
  const skipIgnored = () => {
    while (flags.x && isSpace(pattern[i] ?? '')) i++;
  };
  // One member's code point at i, or null when the member is not a single character.
  const member = () => {
    const c = pattern[i];
    if (c !== '\\') {
      const cp = pattern.codePointAt(i);
      i += cp > 0xffff ? 2 : 1;
      return cp;
    }
    const next = pattern[i + 1];
    if (next === undefined) refuse('a pattern cannot end in a backslash');
    if (next === 'x' || next === 'u' || next in OTHER_ESCAPES || PUNCTUATION.test(next)) {
      let cp;
      if (next === 'x' || next === 'u') {
        if (pattern[i + 2] === '{') {
          const close = pattern.indexOf('}', i + 3);
          const digits = pattern.slice(i + 3, close);
          if (close === -1 || !/^[0-9A-Fa-f]{1,6}$/.test(digits) || parseInt(digits, 16) > 0x10ffff) refuse(`a bad \\${next}{...} escape`);
          cp = parseInt(digits, 16);
          i = close + 1;
        } else {
          const width = next === 'x' ? 2 : 4;
          const digits = pattern.slice(i + 2, i + 2 + width);
          if (!new RegExp(`^[0-9A-Fa-f]{${width}}$`).test(digits)) refuse(`a bad \\${next} escape`);
          cp = parseInt(digits, 16);
          i += 2 + width;
        }
      } else {
        cp = next in OTHER_ESCAPES ? OTHER_ESCAPES[next] : next.codePointAt(0);
        i += 2;
      }
      return cp;
    }
    return null;
  };
  let first = true;
  for (;;) {
    skipIgnored();
    if (i >= pattern.length) refuse('an unclosed character class');
    const c = pattern[i];
    if (c === ']' && !first) {
      i++;
      break;
    }
    first = false;
    if (c === '[' && pattern[i + 1] === ':') {
      const close = pattern.indexOf(':]', i + 2);
      const name = close === -1 ? '' : pattern.slice(i + 2, close);
      const negatedPosix = name.startsWith('^');
      const posix = POSIX_CLASSES[negatedPosix ? name.slice(1) : name];
      if (posix === undefined) refuse(`unknown POSIX class [:${name}:]`);
      ranges.push(...(negatedPosix ? complement(posix) : posix));
      i = close + 2;
      continue;
    }
    if (c === '[') refuse('nested classes and class set operations are not supported');
    if ((c === '&' || c === '-' || c === '~') && pattern[i + 1] === c) refuse(`class set operations (${c}${c}) are not supported`);
    if (c === '\\' && (CLASS_ESCAPES.has(pattern[i + 1]) || pattern[i + 1] === 'p' || pattern[i + 1] === 'P')) {
      const next = pattern[i + 1];
      if (next === 'p' || next === 'P') {
        const saved = i;
        const kind = next;
        let name;
        if (pattern[i + 2] === '{') {
          const close = pattern.indexOf('}', i + 3);
          if (close === -1) refuse(`an unclosed \\${kind}{...}`);
          name = pattern.slice(i + 3, close);
          i = close + 1;
        } else if (/[A-Za-z]/.test(pattern[i + 2] ?? '')) {
          name = pattern[i + 2];
          i += 3;
        } else refuse(`\\${kind} needs a class name`);
        if (flags.i && !ignoreCase && CASED_CLASSES.test(name.replace(/^(?:gc|General_Category)=/, ''))) {
          refuse(`${pattern.slice(saved, i)} inside a case-insensitive group that is not the whole pattern is not supported`);
        }
        const js = unicodeClass(kind, name, refuse);
        anyParts.push(js);
        asciiParts.push(js);
        anyUnicode = true;
        asciiUnicode = true;
      } else {
        if (!flags.u) {
          // (?-u): the ASCII class, or all but it.
          const posix = POSIX_CLASSES[{ d: 'digit', w: 'word', s: 'space' }[next.toLowerCase()]];
          ranges.push(...(next === next.toLowerCase() ? posix : complement(posix)));
        } else if (next === 'W') {
          notWord = true;
        } else {
          anyParts.push(UNICODE_ESCAPES[next].inClass);
          anyUnicode = true;
        }
        asciiParts.push(`\\${next}`);
        i += 2;
      }
      continue;
    }
    const low = member();
    if (low === null) refuse(`unknown escape \\${pattern[i + 1]}`);
    skipIgnored();
    if (pattern[i] === '-' && pattern[i + 1] !== ']' && i + 1 < pattern.length) {
      i++;
      skipIgnored();
      const high = member();
      if (high === null) refuse('a range that ends in a class escape');
      if (high < low) refuse(`an invalid range ${String.fromCodePoint(low)}-${String.fromCodePoint(high)}`);
      ranges.push([low, high]);
    } else {
      ranges.push([low, low]);
    }
  }
  // A character past ASCII in the class may match an ASCII one without regard to case.
  if (ranges.some(([, high]) => high >= 0x80)) asciiSafe = false;
  if (flags.i && !ignoreCase) {
    for (const [low, high] of [...ranges]) {
      if (high - low > MAX_FOLDED_RANGE) refuse('a range this wide inside a case-insensitive group that is not the whole pattern is not supported');
      for (let cp = low; cp <= high; cp++) {
        for (const variant of caseVariants(cp)) if (variant < low || variant > high) ranges.push([variant, variant]);
      }
    }
  }
  if (ranges.some(([, high]) => high > 0xffff)) {
    anyUnicode = true;
    asciiUnicode = true;
  }
  // Members as escapes, so that no character means anything else inside the class.
  const members = (parts, inUnicode) =>
    ranges.map(([low, high]) => (low === high ? codePoint(low, inUnicode) : `${codePoint(low, inUnicode)}-${codePoint(high, inUnicode)}`)).join('') + parts.join('');
  const anyMembers = members(anyParts, anyUnicode);
  const asciiMembers = members(asciiParts, asciiUnicode);
  const anyClass = notWord
    ? negated
      ? `(?:(?![${anyMembers}])[${WORD}])`
      : `(?:[${anyMembers}]|[^${WORD}])`
    : `[${negated ? '^' : ''}${anyMembers}]`;
  return {
    end: i,
    any: anyClass,
    ascii: `[${negated ? '^' : ''}${asciiMembers}]`,
    anyUnicode: anyUnicode || notWord,
    asciiUnicode,
    asciiSafe,
  };
}

// The code points that `ranges` (sorted, apart) leave out.
function complement(ranges) {
  const out = [];
  let next = 0;
  for (const [low, high] of ranges) {
    if (low > next) out.push([next, low - 1]);
    next = high + 1;
  }
  if (next <= 0x10ffff) out.push([next, 0x10ffff]);
  return out;
}

module.exports = { translate };
