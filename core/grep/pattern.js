'use strict';
// The regular expression of a grep search (or a literal string), and the engine it runs on:
// V8's backtracking engine, which hands an expression over to its breadth-first engine (linear
// in the input) once it backtracks too much, so that "(a+)+$" and the like cannot take time
// exponential in a line. That engine takes expressions without the Unicode flag only, so a
// pattern runs without it unless it needs it (\p{..}, \u{..}, or a character past U+FFFF).
const v8 = require('v8');

const { BadPatternError } = require('../errors');
const { translate } = require('./dialect');

/**
 * Lets V8 hand an expression that backtracks too much to its linear-time engine. The setting is
 * the process's, workers included: a server makes it when it is made, and merely requiring the
 * modules changes nothing.
 */
function useLinearFallback() {
  v8.setFlagsFromString('--enable-experimental-regexp-engine-on-excessive-backtracks');
  // An expression searched over a whole file backtracks a fair amount without being
  // pathological: a million backtracks (some 20 ms) before the slower engine takes over.
  v8.setFlagsFromString('--regexp-backtracks-before-fallback=1000000');
}

const PAST_BMP = /[\u{10000}-\u{10FFFF}]/u;

// V8 words its errors "Invalid regular expression: /source/flags: Reason"; the reason is what
// the user needs, without the flags the server added.
function reasonOf(error) {
  const reason = error.message.replace(/^Invalid regular expression: \/[^]*\/[a-z]*: /, '');
  return reason.charAt(0).toLowerCase() + reason.slice(1);
}

// `source` with every "." that stands for any character made `dot`: only a line feed ends a
// line, so "." matches a carriage return or U+2028 as it does for a line-by-line search.
function replaceDots(source, dot) {
  let out = '';
  let inClass = false;
  for (let i = 0; i < source.length; i++) {
    const c = source[i];
    if (c === '\\') {
      out += c + (source[i + 1] ?? '');
      i++;
    } else if (inClass) {
      if (c === ']') inClass = false;
      out += c;
    } else if (c === '[') {
      inClass = true;
      out += c;
    } else {
      out += c === '.' ? dot : c;
    }
  }
  return out;
}

// Any character but a line feed: in Unicode mode one code point; without it, a surrogate pair
// taken whole before a single code unit, so that "." still counts a character past U+FFFF once.
const DOT_UNICODE = '[^\\n]';
const DOT_UNITS = '(?:[\\uD800-\\uDBFF][\\uDC00-\\uDFFF]|[^\\n])';

/**
 * The global, multi-line expression for `pattern`, read in ripgrep's dialect (see dialect.js);
 * a leading "(?i)" asks for a case-insensitive match. Throws BadPatternError when it does not
 * compile, or uses a form that is not taken.
 */
function compilePattern(pattern, fixedString) {
  let source = pattern;
  let ignoreCase = '';
  if (!fixedString && source.startsWith('(?i)')) {
    source = source.slice(4);
    ignoreCase = 'i';
  }
  let unicode = false;
  if (fixedString) {
    source = source.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
  } else {
    const translated = translate(source);
    source = translated.source;
    unicode = translated.unicode || PAST_BMP.test(source);
  }
  try {
    if (unicode) return new RegExp(replaceDots(source, DOT_UNICODE), `gmu${ignoreCase}`);
    return new RegExp(fixedString ? source : replaceDots(source, DOT_UNITS), `gm${ignoreCase}`);
  } catch (error) {
    throw new BadPatternError(`invalid regular expression "${pattern}": ${reasonOf(error)}`);
  }
}

module.exports = { compilePattern, useLinearFallback };
