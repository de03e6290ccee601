'use strict';
// The text a chunk's vector is made from: its name, the comment above it and its first lines,
// which say what it is for; a model reads only its first tokens anyway.
const { lineStartsOf, linesOf } = require('../rank/share-rank');

const BODY_LINES = 20; // lines of the body after the first
// Changed with the rules above: vectors kept are of the text these rules made.
const CHUNK_TEXT_RULES = 1;
const MAX_CHARS = 2000;

/** The text of `chunk` ({ start, end, name, docStart }) in `text` (its file's). */
function chunkText(text, chunk, starts = lineStartsOf(text)) {
  const first = Math.min(chunk.docStart ?? chunk.start, chunk.start);
  const lines = linesOf(text, starts, first, Math.min(chunk.end, chunk.start + BODY_LINES)).map((line) => line.text.trim());
  return `${chunk.name ?? ''}\n${lines.filter((line) => line !== '').join('\n')}`.slice(0, MAX_CHARS);
}

module.exports = { chunkText, CHUNK_TEXT_RULES };
