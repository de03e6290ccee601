'use strict';
// Which of a query's words a definition's name holds: the reranking asks it on the main thread,
// a share's evidence in its worker, so it stands apart from both.
const { squash } = require('./query-names');
const { codeWordsFor, tokenize } = require('./tokenize');

// Whether `tokens` (a Set) holds one of the word's terms.
const holds = (tokens, { terms }) => terms.some((term) => tokens.has(term));

/**
 * The query's `words` that the name holds: among its tokens, or spelled inside it when the name
 * runs words together (copytree, readahead, getaddresses), as themselves or, unless `written`
 * is false, as a listed shortening or synonym (sendmsg holds "message", unlink "remove").
 */
function wordsNamed(words, name, written = true) {
  const tokens = new Set(tokenize(name));
  const squashed = squash(name);
  const spelled = (text) => text.length >= 3 && squashed.includes(text);
  const named = (word) => holds(tokens, word) || spelled(word.word) || (written && codeWordsFor(word.word).some((form) => tokens.has(form) || spelled(form)));
  return words.filter(named);
}

module.exports = { holds, wordsNamed };
