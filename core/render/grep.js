'use strict';
// How grep results read: "path:line:column: text" for a match, "path-line- text" for context,
// "--" between groups that do not touch, a closing line with the counts; or one JSON object
// whose "matches" hold { path, line, column, text, before, after }. The workers render the
// lines of each file; the main thread adds the heading, the separators between files and the
// closing line.

const STYLE = {
  heading: '\x1b[1;38;5;231m',
  path: '\x1b[38;5;141m',
  number: '\x1b[38;5;114m',
  match: '\x1b[1;38;5;220m',
  rule: '\x1b[38;5;244m',
  reset: '\x1b[0m',
};
const NO_STYLE = Object.fromEntries(Object.keys(STYLE).map((name) => [name, '']));

const styleOf = (color) => (color ? STYLE : NO_STYLE);

const plural = (n, word, suffix) => `${n} ${word}${n === 1 ? '' : suffix}`;

// `text` with every match of `regex` (global, as compilePattern makes it: replace starts it
// from 0 and leaves it at 0) wrapped in the match style.
function highlight(text, regex, style) {
  if (style.match === '') return text;
  return text.replace(regex, (found) => (found === '' ? '' : style.match + found + style.reset));
}

/** One match line, with its line feed. */
const matchLine = (style, regex, path, line, column, text) =>
  `${style.path}${path}${style.reset}:${style.number}${line}${style.reset}:${column}: ${highlight(text, regex, style)}\n`;

/** One context line, with its line feed. */
const contextLine = (style, path, line, text) => `${style.path}${path}${style.reset}-${style.number}${line}${style.reset}- ${text}\n`;

/** The separator between groups of lines that do not touch, with its line feed. */
const ruleLine = (style) => `${style.rule}--${style.reset}\n`;

/** One match of a JSON answer, led by a comma (the first one's is dropped when stitching). */
const jsonMatch = (path, line, column, text, before, after) => `,${JSON.stringify({ path, line, column, text, before, after })}`;

/** The heading of a decorated text answer. */
const headingLine = (style, pattern, root) => `${style.heading}grep /${pattern}/ in ${root}${style.reset}\n`;

/**
 * The closing line: how many matches in how many files, whether the cap cut the list, and where
 * an answer stopped at its size limit.
 */
function summaryLine({ total, files, truncated, maxMatches, stoppedAt, leftOut }) {
  let line = `${plural(total, 'match', 'es')} in ${plural(files, 'file', 's')}`;
  if (truncated) line += ` (stopped at --max-matches ${maxMatches}; more lines match)`;
  if (stoppedAt) line += ` (${stoppedAt})`;
  const left = leftOutText(leftOut);
  if (left) line += `; ${left}`;
  return `${line}\n`;
}

/**
 * What was not searched and why, or '' when everything was: "2 files not searched: 1 larger
 * than 16 MiB, 1 unreadable; 1 directory could not be read". Binary files are not counted:
 * nobody expects them searched.
 */
function leftOutText(leftOut) {
  if (!leftOut) return '';
  const reasons = [];
  if (leftOut.tooLarge > 0) reasons.push(`${leftOut.tooLarge} larger than ${leftOut.limit / (1 << 20)} MiB`);
  if (leftOut.unreadable > 0) reasons.push(`${leftOut.unreadable} unreadable`);
  const count = leftOut.tooLarge + leftOut.unreadable;
  const parts = count === 0 ? [] : [`${plural(count, 'file', 's')} not searched: ${reasons.join(', ')}`];
  // A file with binary data after its text: its text was searched, the rest not.
  if (leftOut.textBeforeBinary > 0) parts.push(`${plural(leftOut.textBeforeBinary, 'file', 's')} searched only up to binary data`);
  if (leftOut.unreadableDirs > 0) parts.push(unreadDirsText(leftOut.unreadableDirs));
  return parts.join('; ');
}

/** "1 directory could not be read", "2 directories could not be read". */
const unreadDirsText = (n) => `${n} ${n === 1 ? 'directory' : 'directories'} could not be read`;

/** A JSON answer's text before its matches. */
const jsonOpening = ({ query, pattern }) => `${JSON.stringify({ query, mode: 'grep', pattern }).slice(0, -1)},"matches":[`;

/** A JSON answer's text after its matches; `error`, when given, says why the list is incomplete. */
function jsonClosing({ total, files, truncated, maxMatches, stoppedAt, error, leftOut }) {
  // Cut by the cap, or stopped at the size or time limit: either way more lines match.
  const tail = { total, files, truncated: truncated || Boolean(stoppedAt), maxMatches: maxMatches ?? null };
  if (leftOut) {
    tail.notSearched = {
      tooLarge: leftOut.tooLarge,
      unreadable: leftOut.unreadable ?? 0,
      textBeforeBinary: leftOut.textBeforeBinary ?? 0,
      unreadableDirectories: leftOut.unreadableDirs ?? 0,
    };
  }
  if (stoppedAt) tail.note = stoppedAt;
  if (error) tail.error = { code: error.code ?? 'INTERNAL', message: error.message };
  return `],${JSON.stringify(tail).slice(1)}\n`;
}

module.exports = { styleOf, matchLine, contextLine, ruleLine, jsonMatch, headingLine, summaryLine, jsonOpening, jsonClosing, unreadDirsText };
