'use strict';
// The query's side of the semantic stage: its vector in the embedding of code words, and the
// pieces nearest to its words there, added to the lexical query with a lower weight so that
// chunks in the query's neighbourhood are found though they do not spell its words (kill meets
// signal and signum; scheduler meets goroutine and runnable). The chunks found are then ranked
// by their own vectors' nearness to the query's (see evidence.js).
const { embedding, meanVector, neighbours, piecesOf } = require('../rank/embedding');

const NEIGHBOURS = 3; // pieces added for each word of the query
const MIN_SIMILARITY = 0.7; // nearer than this, or not added
const EXPANSION_WEIGHT = 0.3; // an added piece's part in BM25, times its similarity

/**
 * The semantic side of `words` (the query's content words, see contentWords) given the query's
 * own `terms`: { vector, the query's vector as a plain array (or null when the embedding knows
 * none of its words), expansion: [{ term, weight }] }.
 */
function semanticQuery(words, terms) {
  const model = embedding();
  const pieces = words.flatMap((word) => piecesOf(word.word));
  const vector = meanVector(model, pieces);
  const known = new Set(terms);
  const expansion = [];
  for (const piece of new Set(pieces)) {
    for (const { piece: near, similarity } of neighbours(model, piece, NEIGHBOURS, MIN_SIMILARITY)) {
      if (known.has(near)) continue;
      known.add(near);
      expansion.push({ term: near, weight: EXPANSION_WEIGHT * similarity });
    }
  }
  return { vector: vector === null ? null : Array.from(vector), expansion };
}

module.exports = { semanticQuery };
