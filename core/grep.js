'use strict';
// Grep search: every line of the corpus that matches a JavaScript regular expression (or a
// literal string), sorted by path and line, with optional context lines.
const { BadRequest } = require('./search-params');

/**
 * The regular expression for `pattern`. A leading "(?i)" asks for a case-insensitive match,
 * since JavaScript patterns have no inline flags. Throws BadRequest when it does not compile.
 */
function compilePattern(pattern, fixedString) {
  let source = pattern;
  let flags = 'gmu';
  if (!fixedString && source.startsWith('(?i)')) {
    source = source.slice(4);
    flags += 'i';
  }
  if (fixedString) source = source.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
  try {
    return new RegExp(source, flags);
  } catch (error) {
    try {
      // Patterns written for non-Unicode engines (an escaped "-" or a lone "{") still work.
      return new RegExp(source, flags.replace('u', ''));
    } catch {
      throw new BadRequest(`invalid regular expression: ${error.message}`);
    }
  }
}

/** The order of files and of results: by path, as the strings compare. */
const comparePaths = (a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0);

const isHighSurrogate = (unit) => unit >= 0xd800 && unit <= 0xdbff;
const isLowSurrogate = (unit) => unit >= 0xdc00 && unit <= 0xdfff;

/** The column, counted in code points from 1, of the UTF-16 offset `offset` in `line`. */
function columnOf(line, offset) {
  let column = 1;
  for (let i = 0; i < offset; i++) {
    const secondHalf = i > 0 && isLowSurrogate(line.charCodeAt(i)) && isHighSurrogate(line.charCodeAt(i - 1));
    if (!secondHalf) column++;
  }
  return column;
}

// Lookarounds may see past the end of the line, so their matches are checked on the line alone.
const LOOKAROUND = /\(\?<?[=!]/;

/**
 * How a line is checked on its own: with the expression without its global flag, always when
 * the expression looks around (it may see past the line), else only for a match that crosses
 * the line's end.
 */
function lineChecker(regex) {
  return { regex: new RegExp(regex.source, regex.flags.replace('g', '')), always: LOOKAROUND.test(regex.source) };
}

/**
 * The matching lines of `text`: [{ line, column, start, end }], where start and end bound the
 * line in `text`. A line matches when the expression matches the line on its own.
 */
function matchLines(regex, text, check = lineChecker(regex)) {
  const found = [];
  let lineNumber = 1;
  let counted = 0; // offset up to which newlines have been counted
  regex.lastIndex = 0;
  let match;
  while ((match = regex.exec(text)) !== null) {
    const start = text.lastIndexOf('\n', match.index - 1) + 1;
    let end = text.indexOf('\n', match.index);
    if (end === -1) end = text.length;
    for (let i = text.indexOf('\n', counted); i !== -1 && i < start; i = text.indexOf('\n', i + 1)) lineNumber++;
    counted = start;
    const line = text.slice(start, end);
    let offset = match.index - start;
    // A match that reaches past its line, or that looks beyond it, is checked on the line alone.
    if (match.index + match[0].length > end || check.always) {
      const alone = check.regex.exec(line);
      offset = alone === null ? -1 : alone.index;
    }
    if (offset >= 0) found.push({ line: lineNumber, column: columnOf(line, offset), start, end });
    if (end >= text.length) break;
    regex.lastIndex = end + 1; // one entry per line: go on at the next line
  }
  return found;
}

/** The lines of `text` from `first` to `last` (1-based, inclusive) with their numbers. */
function linesBetween(text, lineStarts, first, last) {
  const lines = [];
  for (let n = first; n <= last; n++) lines.push({ line: n, text: lineText(text, lineStarts, n) });
  return lines;
}

function lineText(text, lineStarts, n) {
  const start = lineStarts[n - 1];
  let end = n < lineStarts.length ? lineStarts[n] - 1 : text.length;
  if (end > start && text[end - 1] === '\n') end--;
  if (end > start && text[end - 1] === '\r') end--;
  return text.slice(start, end);
}

function computeLineStarts(text) {
  const starts = [0];
  for (let i = text.indexOf('\n'); i !== -1 && i + 1 < text.length; i = text.indexOf('\n', i + 1)) starts.push(i + 1);
  return starts;
}

/**
 * Runs the search over `files` (sorted by path), stopping after `maxMatches` lines when it is
 * given. Returns the matches file by file, in a form that crosses threads cheaply:
 * [{ path, lines: Int32Array, columns: Int32Array, text, context }], where `text` holds the
 * matching lines joined by line feeds and `context`, when `contextLines` is not 0, holds
 * { before, after } for each match, lists of { line, text }.
 */
function grep(files, { regex, include, maxMatches, contextLines }) {
  const groups = [];
  const check = lineChecker(regex);
  let total = 0;
  for (const file of files) {
    if (maxMatches !== undefined && total >= maxMatches) break;
    if (include && !include(file.path)) continue;
    let found = matchLines(regex, file.text, check);
    if (found.length === 0) continue;
    if (maxMatches !== undefined && total + found.length > maxMatches) found = found.slice(0, maxMatches - total);
    total += found.length;
    const texts = found.map((hit) => {
      const text = file.text.slice(hit.start, hit.end);
      return text.endsWith('\r') ? text.slice(0, -1) : text;
    });
    let context = null;
    if (contextLines > 0) {
      const lineStarts = computeLineStarts(file.text);
      context = found.map((hit) => ({
        before: linesBetween(file.text, lineStarts, Math.max(1, hit.line - contextLines), hit.line - 1),
        after: linesBetween(file.text, lineStarts, hit.line + 1, Math.min(lineStarts.length, hit.line + contextLines)),
      }));
    }
    groups.push({
      path: file.path,
      lines: Int32Array.from(found, (hit) => hit.line),
      columns: Int32Array.from(found, (hit) => hit.column),
      text: texts.join('\n'),
      context,
    });
  }
  return groups;
}

/** The matches of `groups` one by one: { path, line, column, text, before, after }. */
function* eachMatch(groups) {
  for (const group of groups) {
    const texts = group.text.split('\n');
    for (let i = 0; i < group.lines.length; i++) {
      yield {
        path: group.path,
        line: group.lines[i],
        column: group.columns[i],
        text: texts[i],
        before: group.context ? group.context[i].before : [],
        after: group.context ? group.context[i].after : [],
      };
    }
  }
}

/** The first `count` matches of `group` (whose text may have been rendered instead). */
function truncateGroup(group, count) {
  const first = (text) => text.split('\n').slice(0, count).join('\n');
  return {
    path: group.path,
    lines: group.lines.subarray(0, count),
    columns: group.columns.subarray(0, count),
    text: first(group.text),
    context: group.context ? group.context.slice(0, count) : null,
    ...(group.rendered === undefined ? {} : { rendered: first(group.rendered) + '\n' }),
  };
}

module.exports = { compilePattern, lineChecker, matchLines, grep, eachMatch, truncateGroup, comparePaths };
