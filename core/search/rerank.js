'use strict';
// The second stage of a ranked search: the best candidates of the first (BM25, or BM25 fused
// with the embedding) ordered again, their scores fused with a score of richer evidence (see
// evidence.js): the query's words in the name, in the doc comment, near each other, and met
// token by token (late interaction); for a question, the kind of definition that answers it;
// a type below its own method that names the rest of the query; and for a few keywords, a
// public name above its internal variant, and a name above the variants that extend it by
// what the query does not ask for.
const { wordsNamed } = require('../rank/name-words');
const { squash } = require('../rank/query-names');
const { addSignal, fused } = require('../rank/signals');
const { codeWordsFor, contentWords, readsAsQuestion, tokenize } = require('../rank/tokenize');

const RERANK_DEPTH = 50; // candidates ordered again, whatever k is (see ranked.js)

// How much each piece of evidence weighs: a name that spells the query says most.
const EVIDENCE_WEIGHT = { name: 1, doc: 0.5, near: 0.5, late: 0.5 };

// The first stage's weight in the fusion. A query that looks like one identifier, or a few
// keywords, stays lexical-first: the names it spells are what the first stage's boosts reward;
// a question leans on the evidence.
const LEXICAL_WEIGHT = { identifier: 0.7, keywords: 0.8, question: 0.5 };

// A question asks how something is done, which a function or a method answers: a type whose
// comment holds the same words (Scanner, URL, Client) is the lesser answer, and counts for this
// share of its fused score.
const QUESTION_TYPE_WEIGHT = 0.85;
const TYPE_KINDS = new Set(['class', 'interface', 'struct', 'enum', 'type', 'module']);

/** Whether `query` reads as one identifier or qualified name rather than words. */
const looksLikeIdentifier = (query) => !/\s/.test(query.trim());

/** The evidence of a candidate as the parts of one score (see signals.js). */
const evidenceParts = (result) => Object.entries(EVIDENCE_WEIGHT).map(([name, weight]) => ({ signal: `evidence-${name}`, value: result.evidence[name], weight }));

/**
 * `results` (each with its first stage's `score` and its `evidence`) ordered by `fusion` ("cc"
 * or "rrf") of that score and the evidence, each with the fused `score` (and its signals, when
 * it keeps them).
 */
function rerank(results, query, fusion) {
  const question = readsAsQuestion(query);
  const lexical = LEXICAL_WEIGHT[looksLikeIdentifier(query) ? 'identifier' : question ? 'question' : 'keywords'];
  const order = fused(fusion, results, { name: 'first-stage', weight: lexical }, [{ name: 'evidence', weight: 1 - lexical, parts: evidenceParts }], 'rerank');
  if (question) for (const result of order) if (TYPE_KINDS.has(result.kind)) addSignal(result, 'question-type', result.score * (QUESTION_TYPE_WEIGHT - 1));
  // Stable: equal fused scores keep the first stage's order.
  order.sort((a, b) => b.score - a.score);
  if (looksLikeIdentifier(query)) return order;
  const words = contentWords(query);
  const placed = typesBelowTheirMethods(order, words);
  return question ? placed : baseAboveItsVariants(publicAboveInternal(placed), words);
}

/**
 * `order` with each name placed just above the variants that extend it in its own file, of its
 * own kind and type, by parts the query does not ask for (wait_event above wait_event_timeout
 * for "sleep until condition"; del_timer_sync stays above del_timer for "delete timer
 * synchronously"). Scores are moved with the places.
 */
function baseAboveItsVariants(order, words) {
  // Whether the extending parts hold a word of the query: among their tokens, spelled inside
  // them as the word or as the code writes it (msg in sendmsg), or begun by them (sync).
  const asked = (rest) => {
    const tokens = [...new Set(tokenize(rest))];
    const squashed = squash(rest);
    const spelled = (form) => squashed.includes(form) || (squashed.length >= 3 && form.startsWith(squashed));
    return words.some(
      (word) =>
        [word.word, ...codeWordsFor(word.word)].some(spelled) ||
        tokens.some((token) => word.terms.includes(token) || (token.length >= 3 && word.word.includes(token))),
    );
  };
  for (let v = 0; v < order.length; v++) {
    const variant = order[v];
    const b = order.findIndex(
      (r, i) =>
        i > v &&
        r.path === variant.path &&
        r.kind === variant.kind &&
        ownerOf(r) === ownerOf(variant) &&
        r.name.length >= 3 &&
        variant.name.startsWith(r.name) &&
        /^(_|[A-Z])/.test(variant.name.slice(r.name.length)) &&
        !asked(variant.name.slice(r.name.length)),
    );
    if (b !== -1) moveUp(order, b, v, 'base-above-variants');
  }
  return order;
}

/**
 * `order` with each public name placed just above its internal variant, the same name after
 * one or two underscores and of the same type (tcp_close above __tcp_close, which it wraps):
 * a few keywords name the interface, and the variant's longer body holds more of their words.
 * Python's __dunder__ names are public. Scores are moved with the places.
 */
function publicAboveInternal(order) {
  for (let v = 0; v < order.length; v++) {
    const variant = order[v];
    if (!variant.name.startsWith('_') || variant.name.endsWith('__')) continue;
    const name = variant.name.replace(/^_+/, '');
    const isPublic = (r) => r.name === name && ownerOf(r) === ownerOf(variant);
    // A public name above the variant already is the one it serves.
    if (order.slice(0, v).some(isPublic)) continue;
    const p = order.findIndex((r, i) => i > v && isPublic(r));
    if (p !== -1) moveUp(order, p, v, 'public-above-internal');
  }
  return order;
}

// The type a result belongs to (squashed), or empty.
const ownerOf = (result) => result.evidence?.owner ?? '';

// Moves order[from] up to place `to`, those between down one, each place keeping its score:
// what each moved result gains or loses is the signal `rule`, and the one moved up was placed
// by it.
function moveUp(order, from, to, rule) {
  const scores = order.slice(to, from + 1).map((r) => r.score);
  const [moved] = order.splice(from, 1);
  order.splice(to, 0, moved);
  order.slice(to, from + 1).forEach((r, i) => {
    addSignal(r, rule, scores[i] - r.score, { stage: r === moved ? rule : undefined });
    r.score = scores[i];
  });
}

/**
 * `order` with each type placed just below the best of its own methods that holds a word of the
 * query the type's name does not (ZipFile.write for "zip file write", datetime.fromtimestamp for
 * "timestamp to datetime"): the type's name spells part of the query, the method the rest, and
 * is what the query asks for. Scores are moved with the places, so that the order stays sorted.
 */
function typesBelowTheirMethods(order, words) {
  // The query's words that a name holds (see wordsNamed); for a method also as the code writes
  // them (now for "current"), while the type's own name must spell them (datetime holds no
  // "timestamp", though it holds time). Worked out once a name.
  const held = new Map();
  const wordsOf = (name, written) => {
    const key = `${written}:${name}`;
    if (!held.has(key)) held.set(key, wordsNamed(words, name, written));
    return held.get(key);
  };
  for (let t = 0; t < order.length; t++) {
    const type = order[t];
    if (!TYPE_KINDS.has(type.kind) || type.name === '') continue;
    const owner = squash(type.name);
    const typeWords = wordsOf(type.name, false);
    const m = order.findIndex((r, i) => i > t && r.kind === 'method' && r.path === type.path && ownerOf(r) === owner && wordsOf(r.name, true).some((word) => !typeWords.includes(word)));
    if (m === -1) continue;
    // The method takes the type's place and score; the type, and those between, move down one.
    moveUp(order, m, t, 'type-below-method');
    t++; // the type, now at t + 1, is placed
  }
  return order;
}

module.exports = { rerank, RERANK_DEPTH, looksLikeIdentifier };
