'use strict';
// Grep results as text ("path:line:column: text", context as "path-line- text", "--" between
// groups that do not touch) or as one JSON object.
const { eachMatch } = require('./grep');

const STYLE = {
  heading: '\x1b[1;38;5;231m',
  path: '\x1b[38;5;141m',
  number: '\x1b[38;5;114m',
  match: '\x1b[1;38;5;220m',
  rule: '\x1b[38;5;244m',
  reset: '\x1b[0m',
};
const NO_STYLE = Object.fromEntries(Object.keys(STYLE).map((name) => [name, '']));

const plural = (n, word, suffix) => `${n} ${word}${n === 1 ? '' : suffix}`;

/** The closing line: how many matches in how many files, and whether the cap cut the list. */
function summaryLine(result, maxMatches) {
  const counts = `${plural(result.total, 'match', 'es')} in ${plural(result.groups.length, 'file', 's')}`;
  return result.truncated ? `${counts} (stopped at --max-matches ${maxMatches}; more lines match)` : counts;
}

// `text` with every match of `regex` (global, as compilePattern makes it: replace starts it
// from 0 and leaves it at 0) wrapped in the match style.
function highlight(text, regex, style) {
  if (style.match === '') return text;
  return text.replace(regex, (found) => (found === '' ? '' : style.match + found + style.reset));
}

const CHUNK_SIZE = 64 * 1024;

const matchLine = (style, regex, path, line, column, text) =>
  `${style.path}${path}${style.reset}:${style.number}${line}${style.reset}:${column}: ${highlight(text, regex, style)}`;

/**
 * The "path:line:column: text" lines of one file's matches, each ending in a line feed. The
 * worker threads render them in parallel when there is no context to merge.
 */
function renderMatchLines(group, regex, color) {
  const style = color ? STYLE : NO_STYLE;
  const texts = group.text.split('\n');
  let out = '';
  for (let i = 0; i < texts.length; i++) out += matchLine(style, regex, group.path, group.lines[i], group.columns[i], texts[i]) + '\n';
  return out;
}

/** The lines of the text answer, in pieces of about 64 KiB for the socket. */
function* renderTextChunks(result, { regex, pattern, root, color, decorate, contextLines, maxMatches }) {
  const style = color ? STYLE : NO_STYLE;
  let pending = [];
  let size = 0;
  const emit = (line) => {
    pending.push(line);
    size += line.length + 1;
  };
  const drain = () => {
    const chunk = pending.join('\n') + '\n';
    pending = [];
    size = 0;
    return chunk;
  };
  if (decorate) emit(`${style.heading}grep /${pattern}/ in ${root}${style.reset}`);
  const contextLine = (path, c) => `${style.path}${path}${style.reset}-${style.number}${c.line}${style.reset}- ${c.text}`;
  let previousFile = false; // whether a group of lines was shown before, for "--"
  for (const group of result.groups) {
    if (contextLines === 0) {
      const rendered = group.rendered ?? renderMatchLines(group, regex, color);
      pending.push(rendered.slice(0, -1));
      size += rendered.length;
    } else {
      const texts = group.text.split('\n');
      // A match wins over the context of its neighbours; "--" parts groups that do not touch.
      const lines = new Map(); // line number -> rendered line
      for (let i = 0; i < texts.length; i++) {
        for (const c of [...group.context[i].before, ...group.context[i].after]) {
          if (!lines.has(c.line)) lines.set(c.line, contextLine(group.path, c));
        }
        lines.set(group.lines[i], matchLine(style, regex, group.path, group.lines[i], group.columns[i], texts[i]));
      }
      let previous = null;
      for (const number of [...lines.keys()].sort((a, b) => a - b)) {
        if (previousFile && (previous === null || number > previous + 1)) emit(`${style.rule}--${style.reset}`);
        emit(lines.get(number));
        previous = number;
        previousFile = true;
      }
    }
    if (size >= CHUNK_SIZE) yield drain();
  }
  emit(summaryLine(result, maxMatches));
  yield drain();
}

/** The whole text answer. */
function renderText(result, options) {
  return [...renderTextChunks(result, options)].join('');
}

function renderJson(result, { query, pattern, maxMatches }) {
  return (
    JSON.stringify({
      query,
      mode: 'grep',
      pattern,
      matches: [...eachMatch(result.groups)],
      total: result.total,
      files: result.groups.length,
      truncated: result.truncated,
      maxMatches: maxMatches ?? null,
    }) + '\n'
  );
}

module.exports = { renderText, renderTextChunks, renderMatchLines, renderJson };
