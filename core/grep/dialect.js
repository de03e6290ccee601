'use strict';
// Patterns as ripgrep users write them (Rust's regex syntax, RE2's family), turned into
// JavaScript's: \A and \z, \pL and \p{Greek}, \x{263A}, POSIX classes inside brackets, \Q...\E,
// (?P<name>...). A form that JavaScript would read as something else, or that could make a
// search take time exponential in its input (backreferences, look-around), is refused with a
// message that names it: never a silently different search.
const { BadPatternError } = require('../errors');

const POSIX_CLASSES = {
  alnum: '0-9A-Za-z',
  alpha: 'A-Za-z',
  ascii: '\\x00-\\x7F',
  blank: '\\t ',
  cntrl: '\\x00-\\x1F\\x7F',
  digit: '0-9',
  graph: '!-~',
  lower: 'a-z',
  print: ' -~',
  punct: '!-\\/:-@\\[-`{-~',
  space: '\\t\\n\\v\\f\\r ',
  upper: 'A-Z',
  word: '0-9A-Za-z_',
  xdigit: '0-9A-Fa-f',
};

// Escapes that mean the same in both syntaxes.
const SHARED_ESCAPES = new Set([...'dDwWsSbBnrtfv0']);
const PUNCTUATION = /[\\^$.|?*+()[\]{}\-/#&~ ]/;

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
 * `pattern` (without a leading "(?i)") in JavaScript's syntax: { source, unicode }, unicode
 * true when it needs the Unicode flag. Throws BadPatternError for a form it does not take.
 */
function translate(pattern) {
  const refuse = (what) => {
    throw new BadPatternError(`invalid regular expression "${pattern}": ${what}`);
  };
  let out = '';
  let unicode = false;
  let inClass = false;
  for (let i = 0; i < pattern.length; i++) {
    const c = pattern[i];
    if (c === '\\') {
      const next = pattern[i + 1];
      if (next === undefined) refuse('a pattern cannot end in a backslash');
      if (next === 'Q') {
        const end = pattern.indexOf('\\E', i + 2);
        const quoted = pattern.slice(i + 2, end === -1 ? pattern.length : end);
        out += quoted.replace(/[\\^$.|?*+()[\]{}\-/]/g, '\\$&');
        i = end === -1 ? pattern.length : end + 1;
      } else if (next === 'A' && !inClass) {
        out += '^';
        i++;
      } else if (next === 'z' && !inClass) {
        out += '$';
        i++;
      } else if (next === 'p' || next === 'P') {
        unicode = true;
        if (pattern[i + 2] === '{') {
          const close = pattern.indexOf('}', i + 3);
          if (close === -1) refuse(`an unclosed \\${next}{...}`);
          out += unicodeClass(next, pattern.slice(i + 3, close), refuse);
          i = close;
        } else if (/[A-Za-z]/.test(pattern[i + 2] ?? '')) {
          out += `\\${next}{${pattern[i + 2]}}`;
          i += 2;
        } else refuse(`\\${next} needs a class name`);
      } else if (next === 'x' || next === 'u') {
        if (pattern[i + 2] === '{') {
          const close = pattern.indexOf('}', i + 3);
          const hex = pattern.slice(i + 3, close);
          if (close === -1 || !/^[0-9A-Fa-f]{1,6}$/.test(hex)) refuse(`a bad \\${next}{...} escape`);
          unicode = true;
          out += `\\u{${hex}}`;
          i = close;
        } else {
          const digits = next === 'x' ? 2 : 4;
          const hex = pattern.slice(i + 2, i + 2 + digits);
          if (!new RegExp(`^[0-9A-Fa-f]{${digits}}$`).test(hex)) refuse(`a bad \\${next} escape`);
          out += `\\${next}${hex}`;
          i += 1 + digits;
        }
      } else if (next >= '1' && next <= '9') {
        refuse(`backreferences (\\${next}) are not supported`);
      } else if (next === 'k' && pattern[i + 2] === '<') {
        refuse('backreferences (\\k<...>) are not supported');
      } else if (SHARED_ESCAPES.has(next) || PUNCTUATION.test(next)) {
        out += `\\${next}`;
        i++;
      } else {
        refuse(`unknown escape \\${next}`);
      }
    } else if (inClass) {
      if (c === '[' && pattern[i + 1] === ':') {
        const close = pattern.indexOf(':]', i + 2);
        const name = close === -1 ? '' : pattern.slice(i + 2, close);
        const negated = name.startsWith('^');
        const range = POSIX_CLASSES[negated ? name.slice(1) : name];
        if (range === undefined) refuse(`unknown POSIX class [:${name}:]`);
        if (negated) refuse(`negated POSIX classes ([:^${name.slice(1)}:]) are not supported`);
        out += range;
        i = close + 1;
      } else if (c === '[') {
        refuse('nested classes and class set operations are not supported');
      } else if ((c === '&' || c === '-' || c === '~') && pattern[i + 1] === c) {
        refuse(`class set operations (${c}${c}) are not supported`);
      } else {
        if (c === ']') inClass = false;
        out += c;
      }
    } else if (c === '[') {
      inClass = true;
      out += c;
      // A "]" (after a "^") right after the opening bracket is a literal in this dialect.
      if (pattern[i + 1] === '^') out += pattern[++i];
      if (pattern[i + 1] === ']') {
        out += '\\]';
        i++;
      }
    } else if (c === '(' && pattern[i + 1] === '?') {
      const rest = pattern.slice(i + 2);
      if (/^(?:<?[=!])/.test(rest)) refuse(`look-around (${rest.startsWith('<') ? rest.slice(0, 2) : rest[0]}) is not supported`);
      if (rest.startsWith('P<')) {
        out += '(?<';
        i += 3;
      } else if (rest.startsWith(':') || /^<[A-Za-z_]/.test(rest)) {
        out += c;
      } else {
        const flags = /^[-imsxU]*[):]/.exec(rest);
        refuse(flags ? `inline flags (${pattern.slice(i, i + 2 + flags[0].length)}) are supported only as a leading (?i)` : 'an unknown group form (?...');
      }
    } else {
      out += c;
    }
  }
  return { source: out, unicode };
}

module.exports = { translate };
