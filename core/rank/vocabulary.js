'use strict';
// The terms of a share's ranking index, numbered, with the number of live chunks that hold
// each, and how the words of a file become them: one pass over the file's characters, each
// spelling of a word split into terms once (see splitWord), the file's term ids then counted
// chunk by chunk. The spellings are kept only while whole files are being indexed.
const { Column } = require('./column');
const { isJoiner, isWordChar, partEnd, stem } = require('./tokenize');
const { WordTable } = require('./word-table');

const MAX_WORD_TERMS = 15; // a word's terms are counted in four bits
const MAX_COUNTS_READ = 1 << 16; // counts read from disk, kept for the next search
const SPELLINGS_AT_FIRST = 1 << 10; // slots of a spelling table before it grows
// The spellings kept at most: past this the table starts over, and the common words come back
// into it at once. A large C tree has millions of spellings met once or twice (register names,
// hexadecimal constants); keeping them all took more memory than the postings.
const MAX_SPELLINGS = 1 << 19;
// Which bytes make words (see bytesOf): letters, digits and "_", as in tokenize.js.
const WORD_BYTE = new Uint8Array(256);
for (let c = 0; c < 128; c++) WORD_BYTE[c] = isWordChar(c) ? 1 : 0;
const WIDE = /[^\x00-\xff]/; // a character a byte does not hold
const WIDE_ALL = /[^\x00-\xff]/g;
// Distinct spellings a character of text brings, a little more than in the code bases measured
// (0.0041 in Go's sources, 0.0047 in Python's library, 0.0059 in a share of Linux's C); the
// terms are about as many.
const SPELLINGS_PER_CHAR = 0.006;

class Vocabulary {
  /** `maxSpellings`: the spellings kept at most (tests use a small table). */
  constructor({ maxSpellings = MAX_SPELLINGS } = {}) {
    this.maxSpellings = maxSpellings;
    this.termIds = new WordTable(); // term -> id
    this.df = new Column(Int32Array); // term id -> live chunks holding it
    // A restored vocabulary leaves df on disk until a file is tokenized: then the saved array
    // (read in pieces) and the counts read so far (term id -> count).
    this.savedDf = null;
    this.dfRead = null;
    this.forgetSpellings();
    this.seen = new Column(Int32Array); // scratch: the terms a chunk holds
    this.tokens = new Column(Int32Array, 1 << 16); // scratch: a file's term ids
    this.lineFirst = new Column(Int32Array, 1 << 12); // scratch: a file's first token of each line
  }

  /**
   * The vocabulary that `saved` ({ terms, df }, from snapshot(), as saved) describes, left on
   * disk: its term table and df as arrays read in pieces.
   */
  static restore(saved) {
    const vocabulary = new Vocabulary();
    vocabulary.leaveOnDisk(saved);
    return vocabulary;
  }

  /**
   * The terms and their counts, to be saved: { terms, df }, terms as the term table's
   * snapshotParts() gives it.
   */
  snapshot() {
    this.loadCounts();
    return { terms: this.termIds.snapshotParts(), df: this.df.view() };
  }

  /**
   * Leaves the term table and df on disk from now on: `saved` ({ terms, df }), the same ones
   * as just saved. The scratch counts a build grew to the vocabulary's size are let go too.
   */
  leaveOnDisk({ terms, df }) {
    this.termIds = WordTable.restore(terms);
    this.df = null;
    this.savedDf = df;
    this.dfRead = new Map();
    this.counts = new Int32Array(1024);
  }

  /** Brings df left on disk into memory, as counting a file's terms needs. */
  loadCounts() {
    if (this.savedDf === null) return;
    this.df = Column.of(this.savedDf.read(0, this.savedDf.length));
    this.savedDf.close();
    this.savedDf = null;
    this.dfRead = null;
  }

  /** Lets go of what is left on disk. */
  close() {
    this.termIds.close();
    this.savedDf?.close();
    this.savedDf = null;
  }

  /** How many terms are numbered. */
  termCount() {
    return this.savedDf === null ? this.df.length : this.savedDf.length;
  }

  /**
   * Makes room for the words of about `chars` characters of text about to be tokenized: their
   * spellings and their terms (the tables of both would otherwise be copied at every doubling).
   */
  reserve(chars) {
    const spellings = Math.ceil(chars * SPELLINGS_PER_CHAR);
    this.words.reserve(Math.min(this.maxSpellings, this.words.size + spellings));
    this.termIds.reserve(this.termIds.size + spellings);
  }

  /**
   * Lets go of the words' spellings and the scratch counts grown to the number of terms (found
   * again, a little slower, when files come).
   */
  forgetSpellings() {
    this.counts = new Int32Array(1024); // scratch: a chunk's frequency per term
    // Small at first: a restored index may never tokenize a file again.
    this.words = new WordTable(SPELLINGS_AT_FIRST); // word as written -> its terms: offset * 16 + count in wordTerms
    this.wordTerms = new Column(Int32Array);
    this.parts = new WordTable(SPELLINGS_AT_FIRST); // part of a word as written (Request, request) -> its term
    this.scratchBytes = Buffer.alloc(0); // scratch: the characters of a file as bytes (see bytesOf)
  }

  /** The id of `term`, or -1 when no file ever held it. */
  idOf(term) {
    return this.termIds.get(term);
  }

  /** The number of live chunks that hold `term`. */
  dfOf(term) {
    const id = this.termIds.get(term);
    if (id === -1) return 0;
    if (this.savedDf === null) return this.df.array[id];
    let count = this.dfRead.get(id);
    if (count === undefined) {
      if (this.dfRead.size >= MAX_COUNTS_READ) this.dfRead.clear();
      count = this.savedDf.read(id, id + 1)[0];
      this.dfRead.set(id, count);
    }
    return count;
  }

  /** The bytes the terms, their counts and the spellings take in memory. */
  bytes() {
    const df = this.df === null ? 0 : this.df.array.byteLength;
    return this.termIds.bytes() + df + this.counts.byteLength + this.words.bytes() + this.wordTerms.array.byteLength + this.parts.bytes() + this.scratchBytes.byteLength;
  }

  /** The id of `term`, numbered now when it is new. */
  termId(term) {
    this.loadCounts();
    const hash = WordTable.hash(term, 0, term.length);
    let id = this.termIds.find(term, 0, term.length, hash);
    if (id === -1) {
      id = this.df.length;
      this.termIds.add(term, 0, term.length, hash, id);
      this.df.push(0);
    }
    return id;
  }

  // Fills `tokens` with the term ids of `text` in order, and `lineFirst` with the index of each
  // line's first token (one more entry than lines, the last being the number of tokens). Each
  // spelling of a word is split into terms once: offset * 16 + count in wordTerms.
  tokenizeFile(text) {
    this.loadCounts();
    const tokens = this.tokens;
    const lineFirst = this.lineFirst;
    const words = this.words;
    const bytes = this.bytesOf(text);
    tokens.length = 0;
    lineFirst.length = 0;
    lineFirst.push(0);
    const length = text.length;
    for (let i = 0; i < length; ) {
      const code = bytes[i];
      if (code === 10) {
        lineFirst.push(tokens.length);
        i++;
        continue;
      }
      if (WORD_BYTE[code] === 0) {
        i++;
        continue;
      }
      // The word, with its hash, in one pass: word characters, and "-" between two of them.
      let hash = 0x811c9dc5;
      let end = i;
      for (;;) {
        let c = bytes[end];
        while (end < length && WORD_BYTE[c] === 1) {
          hash = Math.imul(hash ^ c, 0x01000193);
          c = bytes[++end];
        }
        if (c === 45 && end + 1 < length && WORD_BYTE[bytes[end + 1]] === 1) {
          hash = Math.imul(hash ^ c, 0x01000193);
          end++;
        } else break;
      }
      hash |= 0;
      let entry = words.findBytes(bytes, i, end, hash);
      if (entry === -1) {
        if (words.size >= this.maxSpellings) {
          words.clear();
          this.wordTerms.length = 0;
        }
        entry = this.wordTerms.length * 16 + this.addWordTerms(text, i, end);
        words.addBytes(bytes, i, end, hash, entry);
      }
      const offset = (entry - (entry & 15)) / 16;
      const count = entry & 15;
      const at = tokens.length;
      if (at + count > tokens.array.length) tokens.grow(at + count);
      const out = tokens.array;
      const terms = this.wordTerms.array;
      for (let n = 0; n < count; n++) out[at + n] = terms[offset + n];
      tokens.length = at + count;
      i = end;
    }
    lineFirst.push(tokens.length);
  }

  // The characters of `text` as bytes, one a character, in a scratch buffer valid until the
  // next call: a character's code below 256, and 128 for one past it (no word character, as no
  // code past 127 is). Read as bytes, the text is scanned faster than as a string.
  bytesOf(text) {
    if (this.scratchBytes.length < text.length) this.scratchBytes = Buffer.alloc(Math.max(text.length, this.scratchBytes.length * 2));
    const bytes = this.scratchBytes;
    bytes.write(text, 0, 'latin1');
    if (WIDE.test(text)) {
      for (const wide of text.matchAll(WIDE_ALL)) bytes[wide.index] = 128;
    }
    return bytes;
  }

  // Pushes onto wordTerms the terms of the word text[start, end), as splitWord() makes them but
  // without a string for each part it has met before: the word whole (unless it is one part),
  // then its parts, each lower-cased and stemmed, those of one character left out; 15 at most.
  // Returns how many.
  addWordTerms(text, start, end) {
    let first = start;
    let last = end;
    while (first < last && isJoiner(text.charCodeAt(first))) first++;
    while (last > first && isJoiner(text.charCodeAt(last - 1))) last--;
    let count = 0;
    if (last - first > 1 && partEnd(text, first, last) !== last) {
      this.wordTerms.push(this.termId(stem(text.slice(first, last).toLowerCase())));
      count++;
    }
    for (let i = first; i < last && count < MAX_WORD_TERMS; ) {
      const part = partEnd(text, i, last);
      if (part === -1) {
        i++;
        continue;
      }
      if (part - i > 1) {
        this.wordTerms.push(this.partTerm(text, i, part));
        count++;
      }
      i = part;
    }
    return count;
  }

  // The term of the part text[start, end) of a word.
  partTerm(text, start, end) {
    const hash = WordTable.hash(text, start, end);
    let term = this.parts.find(text, start, end, hash);
    if (term === -1) {
      term = this.termId(stem(text.slice(start, end).toLowerCase()));
      this.parts.add(text, start, end, hash, term);
    }
    return term;
  }

  // Counts the terms of the `lines` ([[first, last], ...], from 1) of the file last tokenized,
  // and of its path, into `counts` (term id -> frequency), listing each term counted once in
  // `seen`; returns how many terms are listed there. The caller sets their counts back to 0.
  countTerms(lines, fromPath) {
    if (this.counts.length < this.df.length) this.counts = new Int32Array(this.df.length * 2);
    const counts = this.counts;
    const tokens = this.tokens.array;
    const lineFirst = this.lineFirst.array;
    const seen = this.seen;
    seen.length = 0;
    for (const [first, end] of lines) {
      const last = Math.min(end, this.lineFirst.length - 1);
      for (let i = lineFirst[first - 1], stop = lineFirst[last]; i < stop; i++) {
        const term = tokens[i];
        if (counts[term]++ === 0) seen.push(term);
      }
    }
    for (const term of fromPath) if (counts[term]++ === 0) seen.push(term);
    return seen.length;
  }
}

module.exports = { Vocabulary };
