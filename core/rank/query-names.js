'use strict';
// What a ranked search compares with the names of definitions and files: the name the query
// asks for, the query's words, and its neighbouring words run together (clientHandshake,
// extractall, load_module for "load a module").
const { codeWordsFor, firstLettersOf, isSynonymOf, joinForms, readsAsQuestion, stem, STOP_WORDS } = require('./tokenize');

/** The text compared with symbol names: letters and digits only, lower-cased. */
const squash = (text) => text.toLowerCase().replace(/[^a-z0-9]/g, '');

/**
 * The name a query asks for, squashed, and the qualifiers before it: the query itself, or for a
 * qualified name (`json.Unmarshal`, `Mutex.Lock`, `os::path`) its last part ({ name, exact,
 * owners }); `exact` is the name as spelled, null for a query of several words.
 */
function wantedName(query) {
  const trimmed = query.trim();
  if (/\s/.test(trimmed)) return { name: squash(trimmed), exact: null, owners: [] };
  const parts = trimmed.split(/\.|::|->|#/).filter((part) => part !== '');
  if (parts.length < 2) return { name: squash(trimmed), exact: trimmed, owners: [] };
  const last = parts[parts.length - 1];
  return { name: squash(last), exact: last, owners: parts.slice(0, -1).map(squash) };
}

const isPlain = (word) => /^[a-z]+$/.test(word);
const MAX_ABBREVIATED = 12; // letters of a name that may be words written short

// The small words that names put between two others and a query of a few keywords leaves out:
// EncodeToString for "hex encode string", list_for_each for "list each". A question writes its
// small words where it means them.
const { CONNECTORS } = require('./word-lists');

// A long word's first letters, as code shortens it (sync for "synchronously", init for
// "initialize"): three to five, at least three short of its stem.
const MIN_SHORTENED = 8;
const firstLetters = (word) => (word.length < MIN_SHORTENED ? [] : firstLettersOf(stem(word), 3));

class QueryNames {
  constructor(query) {
    const { name, exact, owners } = wantedName(query);
    this.whole = name;
    this.exact = exact;
    this.owners = owners;
    const spelled = query.split(/[\s.]+|::|->/).map(squash).filter((word) => word !== '');
    this.words = new Set(spelled);
    // A plain word also names by its stem: "compiled" names Compile, "signals" signal.
    this.wordStems = new Set(spelled.filter(isPlain).map(stem));
    this.compounds = new Set();
    this.compoundStems = new Set();
    this.synonymCompounds = new Set(); // compounds with a synonym in them: they say less
    this.threes = new Set(); // the compounds of three words: a name that says more of the query
    this.threeStems = new Set();
    this.question = readsAsQuestion(query);
    // The words a name may write short: a few, plain, with something to say.
    this.shortWords = spelled
      .filter((word) => isPlain(word) && !STOP_WORDS.has(word) && word.length > 1)
      .slice(0, 8)
      .map((word) => [word, ...codeWordsFor(word).filter((form) => !isSynonymOf(word, form))]);
    // The small words a name may hold between the query's words; none for a question.
    this.connectors = new Set(this.question ? [] : CONNECTORS);
    // Neighbours as spelled, and with the words that carry no subject left out ("load a module").
    for (const sequence of [spelled, spelled.filter((word) => !STOP_WORDS.has(word))]) this.addCompounds(sequence);
    // Stemming a name costs more than a set's look-up: only names that begin as a stem does are stemmed.
    this.stemStarts = new Set([...this.wordStems, ...this.compoundStems].map((s) => s.slice(0, 3)));
  }

  // Two and three neighbours of `sequence` run together, each word as spelled, in its base form
  // or shortened as code writes it ("send message" as sendmsg); two of a few keywords also with
  // a small word between them ("encode string" as encodetostring).
  addCompounds(sequence) {
    const forms = sequence.map((word) => (isPlain(word) ? [...joinForms({ word }), ...firstLetters(word)] : [word]));
    // Whether a compound's part is another word than the query's (new for "create").
    const synonym = (i, form) => isSynonymOf(sequence[i], form);
    const add = (compound, three = false, bySynonym = false) => {
      // A compound the query spells outright is not made a synonym's by another spelling.
      if (bySynonym && !this.compounds.has(compound)) this.synonymCompounds.add(compound);
      else if (!bySynonym) this.synonymCompounds.delete(compound);
      this.compounds.add(compound);
      if (isPlain(compound)) this.compoundStems.add(stem(compound));
      if (three) {
        this.threes.add(compound);
        if (isPlain(compound)) this.threeStems.add(stem(compound));
      }
    };
    for (let i = 0; i + 1 < sequence.length; i++) {
      for (const a of forms[i]) {
        for (const b of forms[i + 1]) {
          const bySynonym = synonym(i, a) || synonym(i + 1, b);
          add(a + b, false, bySynonym);
          for (const connector of this.connectors) add(a + connector + b, false, bySynonym);
          if (i + 2 < sequence.length) for (const c of forms[i + 2]) add(a + b + c, true, bySynonym || synonym(i + 2, c));
        }
      }
    }
  }

  /** Whether the squashed name is a compound only by a synonym of a query word (NewFile for "create file"). */
  bySynonym(squashed) {
    return this.synonymCompounds.has(squashed);
  }

  /** Whether the squashed name is three neighbouring words of the query run together. */
  isThree(squashed) {
    return this.threes.has(squashed) || (this.mayStem(squashed) && this.threeStems.has(stem(squashed)));
  }

  /**
   * How many of the query's words a name is made of, each written short by its first letters
   * or as a listed shortening (strscpy for "copy string safely": str, s, cpy; kzalloc, after a
   * letter of its own, for "allocate zeroed"); 0 when the name is not made so, or of fewer
   * than two words.
   */
  abbreviated(squashed) {
    const words = this.shortWords;
    if (words.length < 2 || squashed.length < 3 || squashed.length > MAX_ABBREVIATED) return 0;
    const memo = new Map();
    // The most words that make squashed[at..] with the words of `used` (a bit mask) spent; -1 if none do.
    const best = (at, used) => {
      if (at === squashed.length) return 0;
      const key = at * 256 + used;
      if (memo.has(key)) return memo.get(key);
      let most = -1;
      words.forEach((forms, w) => {
        if (used & (1 << w)) return;
        for (const form of forms) {
          // Each piece of the name that begins the form: z for zeroed, alloc for allocate.
          for (let end = at + 1; end <= Math.min(squashed.length, at + form.length) && squashed[end - 1] === form[end - 1 - at]; end++) {
            const rest = best(end, used | (1 << w));
            if (rest >= 0) most = Math.max(most, rest + 1);
          }
        }
      });
      memo.set(key, most);
      return most;
    };
    const made = Math.max(best(0, 0), best(1, 0));
    // Three letters say little unless each is a word's first (cwd for "current working directory").
    return made >= 2 && (squashed.length > 3 || made === 3) ? made : 0;
  }

  /**
   * The share of the query's plain words that a name writes short (see abbreviated); 0 for a
   * query with none (sha256, x509: every word holds a digit).
   */
  abbreviatedShare(squashed) {
    return this.shortWords.length === 0 ? 0 : Math.min(1, this.abbreviated(squashed) / this.shortWords.length);
  }

  mayStem(squashed) {
    return squashed.length > 3 && this.stemStarts.has(squashed.slice(0, 3));
  }

  /** Whether the squashed name is one word of the query, as spelled or by its stem. */
  isWord(squashed) {
    return this.words.has(squashed) || (this.mayStem(squashed) && this.wordStems.has(stem(squashed)));
  }

  /** Whether the query spells the squashed name (not empty): a word of it, or neighbours run together. */
  spells(squashed) {
    return squashed !== '' && (this.isWord(squashed) || this.isCompound(squashed));
  }

  /** Whether the squashed name is two or three neighbouring words of the query run together. */
  isCompound(squashed) {
    return this.compounds.has(squashed) || (this.mayStem(squashed) && this.compoundStems.has(stem(squashed)));
  }
}

module.exports = { QueryNames, squash, wantedName };
