'use strict';
// Tokens for ranking: words and identifiers, lower-cased, each identifier kept whole and also
// split at camelCase, PascalCase, snake_case, kebab-case and digit boundaries, and stemmed (a
// question says "parsed cookies", the code parseCookie). Tokens of one character (loop counters
// and the like) say nothing and are left out.

const LISTS = require('./word-lists');

const WORD = /[A-Za-z0-9_]+(?:-[A-Za-z0-9_]+)*/g;
const isUpper = (c) => c >= 65 && c <= 90;
const isLower = (c) => c >= 97 && c <= 122;
const isDigit = (c) => c >= 48 && c <= 57;

/**
 * Where the part of an identifier that begins at `start` in `text` ends (`limit` being where
 * the identifier ends), or -1 when the character there only separates parts. A part is a run
 * of digits, a run of lower-case letters with at most one capital before it, or a run of
 * capitals (less its last when a lower-case letter follows: HTTPRequest).
 */
function partEnd(text, start, limit) {
  const c = text.charCodeAt(start);
  let end = start + 1;
  if (isUpper(c)) {
    while (end < limit && isUpper(text.charCodeAt(end))) end++;
    if (end < limit && isLower(text.charCodeAt(end))) {
      if (end - start > 1) end--;
      else while (end < limit && isLower(text.charCodeAt(end))) end++;
    }
  } else if (isLower(c)) {
    while (end < limit && isLower(text.charCodeAt(end))) end++;
  } else if (isDigit(c)) {
    while (end < limit && isDigit(text.charCodeAt(end))) end++;
  } else return -1;
  return end;
}

/** The parts of one identifier, lower-cased: "parseHTTPRequest2" -> parse, http, request, 2. */
function identifierParts(identifier) {
  const parts = [];
  for (let i = 0; i < identifier.length; ) {
    const end = partEnd(identifier, i, identifier.length);
    if (end === -1) i++;
    else {
      parts.push(identifier.slice(i, end).toLowerCase());
      i = end;
    }
  }
  return parts;
}

/**
 * A word's stem, by its English endings: parse, parses, parsed, parsing and parser are one
 * (pars), as are cookie and cookies, class and classes. Light on purpose: a stem is never
 * shorter than three letters, and a word in digits is itself.
 */
function stem(word) {
  if (word.length <= 3) return word;
  // A search stems the parts of thousands of names, most of them met before.
  let known = stems.get(word);
  if (known === undefined) {
    if (stems.size >= MAX_STEMS_KEPT) stems.clear();
    stems.set(word, (known = stemOf(word)));
  }
  return known;
}

const MAX_STEMS_KEPT = 1 << 16;
const stems = new Map();

function stemOf(word) {
  if (!/^[a-z]+$/.test(word)) return word;
  let out = word;
  const strip = (ending, keep = '') => {
    if (out.length - ending.length >= 3 && out.endsWith(ending)) {
      out = out.slice(0, out.length - ending.length) + keep;
      return true;
    }
    return false;
  };
  if (!strip('ies', 'y') && !strip('sses', 'ss') && !(/(?:ch|sh|x|z)es$/.test(out) && strip('es')) && !/(?:ss|us|is)$/.test(out)) strip('s');
  if (strip('ing') || strip('ed') || strip('er')) {
    // running -> run, stopped -> stop
    if (/([b-df-hj-np-tv-z])\1$/.test(out) && !/(?:ll|ss|zz)$/.test(out)) out = out.slice(0, -1);
  }
  if (out.length > 3 && out.endsWith('e')) out = out.slice(0, -1);
  if (out.endsWith('y') && out.length > 3) out = `${out.slice(0, -1)}i`;
  return out;
}

// The tokens of one word: code repeats its identifiers, so each word is split once.
const wordTokens = new Map();
const WORD_CACHE_LIMIT = 1 << 20;

const isJoiner = (c) => c === 95 || c === 45; // "_" and "-"

/** The tokens of one word, lower-cased, whole and in parts; tokens of one character left out. */
function splitWord(word) {
  let first = 0;
  let end = word.length;
  while (first < end && isJoiner(word.charCodeAt(first))) first++;
  while (end > first && isJoiner(word.charCodeAt(end - 1))) end--;
  const whole = word.slice(first, end).toLowerCase();
  const parts = identifierParts(word);
  const tokens = [];
  if (whole.length > 1 && (parts.length !== 1 || parts[0] !== whole)) tokens.push(stem(whole));
  for (const part of parts) if (part.length > 1) tokens.push(stem(part));
  return tokens;
}

function tokensOfWord(word) {
  let tokens = wordTokens.get(word);
  if (tokens === undefined) {
    tokens = splitWord(word);
    if (wordTokens.size >= WORD_CACHE_LIMIT) wordTokens.clear();
    wordTokens.set(word, tokens);
  }
  return tokens;
}

// Which characters make words: letters, digits and "_" (a "-" joins two words into one).
const WORD_CHAR = new Uint8Array(128);
for (let c = 0; c < 128; c++) WORD_CHAR[c] = /[A-Za-z0-9_]/.test(String.fromCharCode(c)) ? 1 : 0;
const isWordChar = (code) => code < 128 && WORD_CHAR[code] === 1;

/**
 * Where the word that starts at `start` in `text` ends: the same words as tokenize() finds,
 * found without a regular expression.
 */
function wordEnd(text, start) {
  let end = start;
  for (;;) {
    while (end < text.length && isWordChar(text.charCodeAt(end))) end++;
    if (end + 1 < text.length && text.charCodeAt(end) === 45 && isWordChar(text.charCodeAt(end + 1))) end++;
    else return end;
  }
}

/** Every token of `text`, in order, repeats included. */
function tokenize(text) {
  const tokens = [];
  WORD.lastIndex = 0;
  for (let match; (match = WORD.exec(text)) !== null; ) {
    for (const token of tokensOfWord(match[0])) tokens.push(token);
  }
  return tokens;
}

const QUESTION_WORDS = new Set(LISTS.QUESTION_WORDS);

/** Whether `query` reads as a question or a sentence (five words or more) rather than keywords. */
function readsAsQuestion(query) {
  const words = query.toLowerCase().match(/[a-z0-9]+/g) ?? [];
  return words.length > 4 || words.some((word) => QUESTION_WORDS.has(word));
}

// Irregular forms a question is written with ("how is a task woken", "where are files
// written") and the base form code names things by (wake_up, write_begin). Forms that are
// words of code in their own right are not listed: bound (bounds), led (LEDs), stuck.
const BASE_FORMS = new Map(Object.entries(LISTS.IRREGULAR_FORMS));

/** The tokens of one word of a query: its own, and its base form's when it is an irregular form. */
function queryWordTokens(word) {
  const tokens = tokensOfWord(word);
  const base = BASE_FORMS.get(word.toLowerCase());
  if (base === undefined) return tokens;
  const term = stem(base);
  return tokens.includes(term) ? tokens : [...tokens, term];
}

/**
 * The terms a ranked search looks for: the query's tokens (see queryWordTokens). Its words run
 * together (extractall for "extract all") are looked for at less weight (abbreviationTerms): a
 * name's every mention holds its parts as well, and counted in full, a short caller that names
 * it twice outranked the definition (critical over basicConfig for "logging basic config").
 */
function queryTerms(query) {
  return [...new Set((query.match(WORD) ?? []).flatMap(queryWordTokens))];
}

// Words that carry no subject of their own in a question or a comment.
const STOP_WORDS = new Set(LISTS.STOP_WORDS);

/**
 * The words a query is about, for the evidence a reranking weighs: [{ word, terms }], each word
 * lower-cased with its tokens (stemmed, whole and in parts); stop words, question words and
 * repeats left out.
 */
function contentWords(query) {
  const seen = new Set();
  const words = [];
  for (const word of query.match(WORD) ?? []) {
    const lower = word.toLowerCase();
    if (STOP_WORDS.has(lower) || seen.has(lower)) continue;
    seen.add(lower);
    const terms = queryWordTokens(word);
    if (terms.length > 0) words.push({ word: lower, terms });
  }
  return words;
}

const ABBREVIATION_WEIGHT = 0.5; // a shortening's part in BM25, against its word's
const MIN_ABBREVIATION = 3;
const MAX_ABBREVIATION = 5;

// Shortenings that code writes for a word and that are not its first letters, by the word's
// stem (the first letters are found without a list).
const CODE_SHORTENINGS = new Map(Object.entries(LISTS.SHORTENINGS).map(([word, shortenings]) => [stem(word), shortenings]));

// Other words that code writes for a word, and their shortenings, by the word's stem: "remove"
// as delete, rm or unlink, "permission" as mode, "create" as make, mk or new.
const CODE_SYNONYMS = new Map(Object.entries(LISTS.SYNONYMS).map(([word, synonyms]) => [stem(word), synonyms]));

// Shortenings that code writes for two words together, by the words' stems.
const PAIR_SHORTENINGS = new Map(Object.entries(LISTS.PAIR_SHORTENINGS).map(([pair, shortenings]) => [pair.split(' ').map(stem).join(' '), shortenings]));

// The stem of a plain word of the query ({ word, terms }, see contentWords), or null for a
// name: names are matched by their own parts and prefixes, not shortened.
const plainStem = ({ word, terms }) => (terms.length === 1 && /^[a-z]+$/.test(word) ? terms[0] : null);

// Both lists as one, by stem: a word's shortenings, then its synonyms.
const CODE_WORDS = new Map(CODE_SHORTENINGS);
for (const [word, synonyms] of CODE_SYNONYMS) CODE_WORDS.set(word, [...(CODE_WORDS.get(word) ?? []), ...synonyms]);

/** The listed shortenings themselves (msg, dir, irq): what a name's part may end with after a word. */
const SHORTENINGS = new Set([...CODE_SHORTENINGS.values()].flat());

// Whether `short` is written with letters of `word`, in order, from its first (rm, del, mk for
// remove, delete, make).
function shortens(short, word) {
  if (short[0] !== word[0]) return false;
  let at = 0;
  for (const c of short) {
    at = word.indexOf(c, at) + 1;
    if (at === 0) return false;
  }
  return true;
}

/**
 * Whether `form` is another word that the list holds for the lower-case `word` (new or mk for
 * create, unlink for remove), rather than a shortening of the word itself (rm for remove).
 */
const isSynonymOf = (word, form) => /^[a-z]+$/.test(word) && !shortens(form, word) && (CODE_SYNONYMS.get(stem(word))?.includes(form) ?? false);

/** The words that the lists hold for one lower-case word of a query: its shortenings and synonyms. */
const codeWordsFor = (word) => (/^[a-z]+$/.test(word) ? CODE_WORDS.get(stem(word)) ?? [] : []);

// How a plain word of the query ({ word }) may be written inside a name: as spelled, in its base
// form when it is an irregular form, and as the lists' words for it; [] for a name.
function joinForms({ word }) {
  if (!/^[a-z]+$/.test(word)) return [];
  const base = BASE_FORMS.get(word);
  return [word, ...(base === undefined ? [] : [base]), ...codeWordsFor(word)];
}

/** A stem's first three to five letters, at least `margin` short of the whole (alloc, diff, sync). */
function firstLettersOf(full, margin) {
  const forms = [];
  for (let length = MIN_ABBREVIATION; length <= Math.min(MAX_ABBREVIATION, full.length - margin); length++) forms.push(full.slice(0, length));
  return forms;
}

/**
 * The words code writes for the query's plain words, as weighted terms [{ term, weight }]: the
 * word's first three to five letters, at least two short of its stem, so that "allocated" meets
 * alloc, "dictionaries" dict, "differences" diff, "redirects" redir; the shortenings and
 * synonyms listed above ("message" as msg, "remove" as unlink); two neighbouring words run
 * together, as spelled, in a base form or as a listed word of either or both ("written back" as
 * writeback, "send message" as sendmsg); and the shortening listed for two neighbours, or for
 * their listed words ("file descriptor" as fd, "create directory" as mkdir). Each is stemmed as
 * the index stems what it holds (iface is held as ifac). A word that the code does not hold
 * finds nothing; words already short are left as they are.
 */
function abbreviationTerms(words, terms) {
  const known = new Set(terms);
  const found = [];
  const add = (term) => {
    if (known.has(term)) return;
    known.add(term);
    found.push({ term, weight: ABBREVIATION_WEIGHT });
  };
  for (const word of words) {
    const full = plainStem(word);
    if (full === null) continue;
    for (const short of firstLettersOf(full, 2)) add(short);
    for (const written of codeWordsFor(word.word)) add(stem(written));
  }
  for (let i = 1; i < words.length; i++) {
    const [first, second] = [words[i - 1], words[i]];
    const secondForms = joinForms(second);
    const secondStems = secondForms.map(stem);
    for (const a of joinForms(first)) {
      const aStem = stem(a);
      secondForms.forEach((b, j) => {
        add(stem(a + b));
        for (const shortening of PAIR_SHORTENINGS.get(`${aStem} ${secondStems[j]}`) ?? []) add(stem(shortening));
      });
    }
  }
  return found;
}

/** The tokens of a path's directory and file names, the extension left out. */
function pathTokens(relPath) {
  const names = relPath.split('/');
  names[names.length - 1] = names[names.length - 1].replace(/\.[^.]*$/, '');
  return tokenize(names.join(' '));
}

module.exports = { tokenize, queryTerms, abbreviationTerms, firstLettersOf, isSynonymOf, codeWordsFor, SHORTENINGS, joinForms, STOP_WORDS, readsAsQuestion, contentWords, identifierParts, partEnd, isJoiner, pathTokens, splitWord, stem, isWordChar, wordEnd };
