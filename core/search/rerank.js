'use strict';
// The second stage of a ranked search: the best candidates of the first (BM25, or BM25 fused
// with the model's cosine) ordered again, their scores fused with a score of richer evidence
// (see evidence.js): the query's words in the name, in the doc comment, near each other, the
// model's cosine with the query; and how each stands among the other candidates: a type
// whose own method names the rest of the query, an internal variant of a public name, a name
// that extends another by what the query does not ask for. For a question, the kind of
// definition that answers it. Every part is a feature weighed per kind of query (features.js).
const { WEIGHTS } = require('../rank/features');
const { wordsNamed } = require('../rank/name-words');
const { squash } = require('../rank/query-names');
const { addSignal, fused } = require('../rank/signals');
const { codeWordsFor, contentWords, readsAsQuestion, tokenize } = require('../rank/tokenize');

const RERANK_DEPTH = 50; // candidates ordered again, whatever k is (see ranked.js)

const EVIDENCE = ['name', 'doc', 'near', 'cosine'];
const STANDING = ['type-with-method', 'internal-of-public', 'variant-of-base'];

const TYPE_KINDS = new Set(['class', 'interface', 'struct', 'enum', 'type', 'module']);

/** Whether `query` reads as one identifier or qualified name rather than words. */
const looksLikeIdentifier = (query) => !/\s/.test(query.trim());

/** The kind of query whose weights the reranking uses: identifier, keywords or question. */
const queryKindOf = (query) => (looksLikeIdentifier(query) ? 'identifier' : readsAsQuestion(query) ? 'question' : 'keywords');

/**
 * The features of each of `results` that depend on the other candidates: for each, a Set of the
 * STANDING features it has.
 */
function standingOf(results, query) {
  const standing = results.map(() => new Set());
  if (looksLikeIdentifier(query)) return standing;
  const words = contentWords(query);
  for (const t of typesWithMethods(results, words)) standing[t].add('type-with-method');
  for (const v of internalsOfPublic(results)) standing[v].add('internal-of-public');
  for (const v of variantsOfBase(results, words)) standing[v].add('variant-of-base');
  return standing;
}

/**
 * `results` (each with its first stage's `score` and its `evidence`) ordered by `fusion` ("cc"
 * or "rrf") of that score and the evidence, each with the fused `score` (and its signals, when
 * it keeps them). `weights` are the reranking's, by kind of query (see features.js);
 * `standing`, each result's standing among the others (see standingOf), when known already.
 */
function rerank(results, query, fusion, weights = WEIGHTS.rerank, standing = standingOf(results, query)) {
  const kind = queryKindOf(query);
  const w = weights[kind];
  const index = new Map(results.map((result, i) => [result, i]));
  const parts = (result) => [
    // A candidate without the model's cosine (no model, no vector) counts as orthogonal.
    ...EVIDENCE.map((name) => ({ signal: `evidence-${name}`, value: result.evidence[name] ?? 0, weight: w[`evidence-${name}`] })),
    ...STANDING.map((name) => ({ signal: name, value: standing[index.get(result)].has(name) ? 1 : 0, weight: w[name] })),
  ];
  const order = fused(fusion, results, { name: 'first-stage', weight: w['first-stage'] }, [{ name: 'evidence', weight: 1 - w['first-stage'], parts }], 'rerank');
  if (w['question-type'] !== 1) for (const result of order) if (TYPE_KINDS.has(result.kind)) addSignal(result, 'question-type', result.score * (w['question-type'] - 1));
  // Stable: equal fused scores keep the first stage's order.
  return order.sort((a, b) => b.score - a.score);
}

/**
 * The indexes of `results` whose name extends another candidate's of its own file, kind and
 * type by parts the query (`words`) does not ask for: wait_event_timeout beside wait_event for
 * "sleep until condition"; not del_timer_sync beside del_timer for "delete timer synchronously".
 */
function variantsOfBase(results, words) {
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
  const found = [];
  results.forEach((variant, v) => {
    const isVariant = results.some(
      (r, i) =>
        i !== v &&
        r.path === variant.path &&
        r.kind === variant.kind &&
        ownerOf(r) === ownerOf(variant) &&
        r.name.length >= 3 &&
        variant.name.length > r.name.length &&
        variant.name.startsWith(r.name) &&
        /^(_|[A-Z])/.test(variant.name.slice(r.name.length)) &&
        !asked(variant.name.slice(r.name.length)),
    );
    if (isVariant) found.push(v);
  });
  return found;
}

/**
 * The indexes of `results` that are an internal variant of a public name among them: the same
 * name after one or two underscores and of the same type (__tcp_close of tcp_close, which wraps
 * it); a few keywords name the interface, and the variant's longer body holds more of their
 * words. Python's __dunder__ names are public.
 */
function internalsOfPublic(results) {
  const found = [];
  results.forEach((variant, v) => {
    if (!variant.name.startsWith('_') || variant.name.endsWith('__')) return;
    const name = variant.name.replace(/^_+/, '');
    if (results.some((r) => r.name === name && ownerOf(r) === ownerOf(variant))) found.push(v);
  });
  return found;
}

// The type a result belongs to (squashed), or empty.
const ownerOf = (result) => result.evidence?.owner ?? '';

/**
 * The indexes of `results` that are a type with one of its own methods among them that holds a
 * word of the query the type's name does not (ZipFile.write for "zip file write",
 * datetime.fromtimestamp for "timestamp to datetime"): the type's name spells part of the
 * query, the method the rest, and is what the query asks for.
 */
function typesWithMethods(results, words) {
  // The query's words that a name holds (see wordsNamed); for a method also as the code writes
  // them (now for "current"), while the type's own name must spell them (datetime holds no
  // "timestamp", though it holds time). Worked out once a name.
  const held = new Map();
  const wordsOf = (name, written) => {
    const key = `${written}:${name}`;
    if (!held.has(key)) held.set(key, wordsNamed(words, name, written));
    return held.get(key);
  };
  const found = [];
  results.forEach((type, t) => {
    if (!TYPE_KINDS.has(type.kind) || type.name === '') return;
    const owner = squash(type.name);
    const typeWords = wordsOf(type.name, false);
    if (results.some((r) => r.kind === 'method' && r.path === type.path && ownerOf(r) === owner && wordsOf(r.name, true).some((word) => !typeWords.includes(word)))) found.push(t);
  });
  return found;
}

module.exports = { rerank, standingOf, RERANK_DEPTH, looksLikeIdentifier, queryKindOf };
