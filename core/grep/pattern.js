'use strict';
// The regular expression of a grep search (or a literal string). It runs on V8's backtracking
// engine where that takes bounded time per line, and on the linear-time engine (linear/) where
// it could take time exponential in a line ("(a+)+$" and the like) and on long lines (see
// lines.js). Neither has the Unicode flag: Unicode classes and case folding are written out as
// sets of code units (dialect.js), which both engines read the same way.
const { BadPatternError } = require('../errors');
const { unrollCounts } = require('./counted');
const { translate } = require('./dialect');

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

// Any character but a line feed: a surrogate pair taken whole, so that "." counts a character
// past U+FFFF once, and never a lone surrogate, which stands for a byte that is not UTF-8.
const DOT = '(?:[\\uD800-\\uDBFF][\\uDC00-\\uDFFF]|[^\\n\\uD800-\\uDFFF])';

// The global, multi-line expression for a translated `source`, "." made DOT, small counts
// written out (counted.js).
function expression(pattern, source, ignoreCase) {
  try {
    return new RegExp(replaceDots(unrollCounts(source), DOT), ignoreCase ? 'gmi' : 'gm');
  } catch (error) {
    throw new BadPatternError(`invalid regular expression "${pattern}": ${reasonOf(error)}`);
  }
}

/**
 * The expressions of `pattern`, read in ripgrep's dialect (see dialect.js), or of a literal
 * string: { any, ascii, asciiSafe, literals, exactSource }. `any` is exact for every text;
 * `ascii` finds the same lines in a text that is all ASCII when asciiSafe, and runs faster
 * there. `literals` is what literals.js reads for the text every match holds, and
 * `exactSource` (null for a literal string) what it reads a sieve from. Throws BadPatternError
 * when the pattern does not compile, or uses a form that is not taken.
 */
function compileExpressions(pattern, fixedString) {
  if (fixedString) {
    if (pattern.includes('\n')) throw new BadPatternError(`invalid fixed string: a line feed cannot be matched: lines are searched one at a time`);
    const regex = expression(pattern, pattern.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&'), false);
    return { any: regex, ascii: regex, asciiSafe: true, literals: { source: pattern, fixedString: true, ignoreCase: false }, exactSource: null };
  }
  const translated = translate(pattern);
  const ascii = expression(pattern, translated.ascii, translated.ignoreCase);
  // Case is written out in the exact expression: it takes no flag.
  const any = translated.any === translated.ascii && !translated.ignoreCase ? ascii : expression(pattern, translated.any, false);
  return {
    any,
    ascii,
    asciiSafe: translated.asciiSafe,
    // The ascii source keeps a whole-pattern (?i) as the flag, and so its letters as they are.
    literals: { source: translated.ascii, fixedString: false, ignoreCase: translated.ignoreCase },
    // The source of `any`, "." still as written: what a sieve (literals.js) is read from.
    exactSource: translated.any,
  };
}

/** The one expression of `pattern` that is exact for every text (see compileExpressions). */
const compilePattern = (pattern, fixedString) => compileExpressions(pattern, fixedString).any;

module.exports = { compileExpressions, compilePattern };
