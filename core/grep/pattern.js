'use strict';
// The regular expression of a grep search (or a literal string).
const { BadPatternError } = require('../errors');

// V8 words its errors "Invalid regular expression: /source/flags: Reason"; the reason is what
// the user needs, without the flags the server added.
function reasonOf(error) {
  const reason = error.message.replace(/^Invalid regular expression: \/[^]*\/[a-z]*: /, '');
  return reason.charAt(0).toLowerCase() + reason.slice(1);
}

// `source` with every "." that stands for any character made "[^\n]": only a line feed ends a
// line, so "." matches a carriage return or U+2028 as it does for a line-by-line search.
function dotIsNotNewline(source) {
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
      out += c === '.' ? '[^\\n]' : c;
    }
  }
  return out;
}

/**
 * The global, multi-line expression for `pattern`. A leading "(?i)" asks for a case-insensitive
 * match, since JavaScript patterns have no inline flags. Throws BadPatternError when it does
 * not compile.
 */
function compilePattern(pattern, fixedString) {
  let source = pattern;
  let flags = 'gmu';
  if (!fixedString && source.startsWith('(?i)')) {
    source = source.slice(4);
    flags += 'i';
  }
  if (fixedString) source = source.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
  else source = dotIsNotNewline(source);
  try {
    return new RegExp(source, flags);
  } catch (error) {
    try {
      // Patterns written for non-Unicode engines (an escaped "-" or a lone "{") still work.
      return new RegExp(source, flags.replace('u', ''));
    } catch {
      throw new BadPatternError(`invalid regular expression "${pattern}": ${reasonOf(error)}`);
    }
  }
}

module.exports = { compilePattern };
