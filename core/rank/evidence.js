'use strict';
// What a reranking weighs beyond BM25, read from one candidate chunk's lines: how many of the
// query's words its name holds, its doc comment holds, and a few neighbouring lines hold
// together; each a share of the query's words, in [0, 1]. The model's cosine with the query is
// added later, by the semantic stage (see model/stage.js).
const { isAttributeLine, isCommentLine, languageOf, MAX_DOC_LINES } = require('./chunker');
const { holds, wordsNamed } = require('./name-words');
const { tokenize } = require('./tokenize');

const NEAR_LINES = 3; // lines read together for words near each other
const BODY_LINES = 80; // lines of a long chunk read for words near each other

// Whether one of the query's words ({ word, terms }) is among `tokens` (a Set).

/** The share of the query's `words` among `tokens` (a Set). */
const coverage = (words, tokens) => words.reduce((n, word) => n + (holds(tokens, word) ? 1 : 0), 0) / words.length;

/** The share of the query's `words` that the name holds (see wordsNamed). */
const nameCoverage = (words, name) => wordsNamed(words, name).length / words.length;

// The comment block above the chunk (past the attributes between them), and a Python docstring
// just below its first line.
function docLines(lines, start, path) {
  const language = languageOf(path);
  const doc = [];
  for (let n = start - 1; n >= 1 && start - n <= MAX_DOC_LINES; n--) {
    if (isCommentLine(lines(n), language)) doc.push(lines(n));
    else if (!isAttributeLine(lines(n))) break;
  }
  if (language === 'python') {
    const first = lines(start + 1)?.trim() ?? '';
    const quote = first.slice(0, 3);
    if (quote === '"""' || quote === "'''") {
      for (let n = start + 1; n <= start + MAX_DOC_LINES && lines(n) !== undefined; n++) {
        doc.push(lines(n));
        if ((n > start + 1 || first.length > 3) && lines(n).trimEnd().endsWith(quote)) break;
      }
    }
  }
  return doc;
}

// The number of bits set in `mask`.
function bitCount(mask) {
  let count = 0;
  for (let m = mask; m !== 0; m &= m - 1) count++;
  return count;
}

// The largest share of the query's `words` (at most 31 of them) that NEAR_LINES neighbouring
// lines hold together; `bodyTokens` holds each line's tokens.
function nearness(words, bodyTokens) {
  const bit = new Map();
  words.slice(0, 31).forEach(({ terms }, i) => terms.forEach((term) => bit.set(term, (bit.get(term) ?? 0) | (1 << i))));
  const masks = bodyTokens.map((tokens) => tokens.reduce((mask, token) => mask | (bit.get(token) ?? 0), 0));
  let best = 0;
  for (let i = 0; i < masks.length; i++) {
    let together = 0;
    for (let j = i; j < Math.min(masks.length, i + NEAR_LINES); j++) together |= masks[j];
    best = Math.max(best, bitCount(together));
  }
  return best / words.length;
}

/**
 * The evidence for `chunk` ({ path, start, end, name }) whose file's line n (from 1) is
 * `lines(n)` (undefined past the end): { name, doc, near }. `words` are the query's
 * content words (see contentWords).
 */
function evidenceOf(chunk, lines, words) {
  const bodyLines = [];
  for (let n = chunk.start; n <= Math.min(chunk.end, chunk.start + BODY_LINES); n++) {
    const line = lines(n);
    if (line === undefined) break;
    bodyLines.push(line);
  }
  if (words.length === 0) return { name: 0, doc: 0, near: 0 };
  const doc = docLines(lines, chunk.start, chunk.path);
  return {
    name: nameCoverage(words, chunk.name),
    doc: coverage(words, new Set(tokenize(doc.join('\n')))),
    near: nearness(words, bodyLines.map(tokenize)),
  };
}

// How far past a chunk's first line its evidence reads: its body, or a Python docstring.
const LINES_READ_AFTER = Math.max(BODY_LINES, MAX_DOC_LINES + 1);

module.exports = { evidenceOf, LINES_READ_AFTER };
