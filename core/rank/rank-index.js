'use strict';
// The ranking index of one share of the corpus: its chunks, and an inverted index from terms to
// the chunks that hold them with their frequencies, scored with BM25 against statistics
// gathered over every share. Built for speed and size: one pass over each file's characters,
// terms as numbers, chunks in columns, and postings in flat typed arrays grouped by term (a
// bulk build appends them, then one merge sorts them into place).
const { chunkFile, KINDS } = require('./chunker');
const { Column } = require('./column');
const { collectNow } = require('./collect');
const { isTestPath } = require('./test-paths');
const { isHiddenDoc } = require('./hidden-docs');
const { isGeneratedPath, isVendoredPath } = require('./borrowed-paths');
const { otherPlatformOf } = require('./platform-paths');
const { identifierParts, pathTokens, SHORTENINGS, stem } = require('./tokenize');
const { QueryNames, squash } = require('./query-names');
const { NameList } = require('./name-list');
const { Vocabulary } = require('./vocabulary');
const { Tally } = require('./signals');
const { WEIGHTS } = require('./features');

const K1 = 1.2;
const B = 0.5; // less than the usual 0.75: a long central function is not buried under short ones
// Every part of a name of two parts or more is a word of the query, in any order (ParseQuery):
// the share of the query's weight (by inverse document frequency) they carry is a feature.
const NAMING_WEIGHT = 0.5; // terms at this weight or more (the query's own, shortenings) name names and files
const COMMON_SHARE = 0.02; // a term in more chunks than this share finds no chunk on its own...
const COMMON_FLOOR = 2000; // ...unless it is in fewer than this many: a short list costs nothing to read
const MAX_TF = 255; // frequencies past this add nothing that BM25 (k1 = 1.2) would notice
const MAX_POSTINGS_KEPT = 32 << 20; // bytes of postings read from disk kept for later searches
// Postings a character of text makes, a little more than in the code bases measured (0.076 in
// Python's library, 0.086-0.087 in Go's sources and Linux's C).
const POSTINGS_PER_CHAR = 0.1;
// Added postings past this many (9 bytes each) are let go at once by the merge that takes them.
const BULK_POSTINGS = 1 << 20;

const KIND_NAMES = ['window', ...KINDS];
const KIND_CODE = new Map(KIND_NAMES.map((name, code) => [name, code]));
const INTERFACE = KIND_CODE.get('interface');

/**
 * When `name` has two parts or more besides the `connectors` between them (to in EncodeToString)
 * and each is a term of `idfs` (stem -> its weight), the share of `total` that its parts weigh;
 * 0 otherwise.
 */
function coveredShare(name, idfs, total, connectors) {
  const parts = new Set(identifierParts(name).filter((part) => part.length > 1 && !connectors.has(part)).map(stem));
  if (parts.size < 2 || total === 0) return 0;
  let weight = 0;
  for (const part of parts) {
    const idf = idfs.get(part) ?? wordAndShortening(part, idfs);
    if (idf === undefined) return 0;
    weight += idf;
  }
  return Math.min(1, weight / total);
}

/**
 * For a name's part that is a term of `idfs` followed by a listed shortening (sendmsg after
 * "send", readdir after "read"), half the term's weight: the query names half of it.
 */
function wordAndShortening(part, idfs) {
  for (let end = part.length - 2; end >= 3; end--) {
    if (!SHORTENINGS.has(part.slice(end))) continue;
    const idf = idfs.get(stem(part.slice(0, end)));
    if (idf !== undefined) return idf / 2;
  }
  return undefined;
}

/**
 * Whether the squashed `owner` is, by its stem, one of the parts of the method's `name` that the
 * query (`names`) does not write apart from it.
 */
function ownerInName(name, owner, names) {
  const owned = stem(owner);
  return identifierParts(name).some((part) => stem(part) === owned && !(part !== owner && names.words.has(part) && names.words.has(owner)));
}

/**
 * For a method of a type the query spells (`owner`, squashed), the share of the method's name
 * parts that are terms of `idfs` the type's name does not hold: get_payload of Message for
 * "email message payload", half. 0 for a function, or a type the query does not spell.
 */
function ownedShare(name, owner, idfs, names) {
  if (owner === '' || !names.spells(owner)) return 0;
  const parts = identifierParts(name).filter((part) => part.length > 1 && !names.connectors.has(part));
  const held = parts.filter((part) => idfs.has(stem(part)) && !owner.includes(part)).length;
  // Half a part-name's share: the type's name says the rest, and a word in one part of four
  // (ReadUint8LengthPrefixed of String for "check string prefix") says little.
  return parts.length === 0 || held * 2 < parts.length ? 0 : held / parts.length / 2;
}

/**
 * What the index keeps of a file's path: its directory and file names (lower-cased, and
 * squashed for a qualified name's owner), and whether it is a test; worked out when a search
 * first scores one of its chunks (a restored index has tens of thousands of files, a search
 * scores a few hundred).
 */
class FileEntry {
  constructor(path) {
    this.path = path;
    this.known = null;
  }

  get components() {
    return this.parts().components;
  }

  /** The directory and file names as the index stems words (file for "files"). */
  get componentStems() {
    return this.parts().componentStems;
  }

  get owners() {
    return this.parts().owners;
  }

  /** How many directories deep the file is. */
  get depth() {
    return this.parts().depth;
  }

  get isTest() {
    return this.parts().isTest;
  }

  /** Whether the file is a document under a hidden folder (.github/). */
  get isHiddenDoc() {
    return this.parts().isHiddenDoc;
  }

  /** Whether the file is another project's, vendored. */
  get isVendored() {
    return this.parts().isVendored;
  }

  /** Whether the file is named as generated code is. */
  get isGenerated() {
    return this.parts().isGenerated;
  }

  /** The platform other than this machine's that the file is written for (window, alpha: stemmed as terms are), or null. */
  get platform() {
    return this.parts().platform;
  }

  /** The file's own name, less its extension: squashed, and as a term. */
  get name() {
    return this.parts().name;
  }

  parts() {
    if (this.known === null) {
      const names = this.path.toLowerCase().replace(/\.[^./]*$/, '').split('/');
      const own = names[names.length - 1];
      const other = otherPlatformOf(names);
      this.known = {
        components: new Set(names),
        componentStems: new Set(names.map(stem)),
        depth: names.length - 1,
        owners: new Set(names.map(squash)),
        name: { squashed: squash(own), term: stem(own) },
        isTest: isTestPath(this.path),
        isHiddenDoc: isHiddenDoc(this.path),
        isVendored: isVendoredPath(this.path),
        isGenerated: isGeneratedPath(this.path),
        platform: other === null ? null : stem(other),
      };
    }
    return this.known;
  }
}

const fileEntry = (path) => new FileEntry(path);

/**
 * The lines each of a file's `chunks` ([{ kind, docStart, start, end }], in file order: by
 * start, the longer first) counts as its own: its lines and the comment above them, less the
 * definitions inside it, which are chunks of their own (a class's methods), so that a class
 * does not compete with its own methods for their words. [[first, last], ...] per chunk.
 */
function ownLines(chunks) {
  const own = chunks.map((chunk) => [[chunk.docStart, chunk.end]]);
  const open = []; // indexes of the definitions that enclose the chunk at hand
  chunks.forEach((chunk, i) => {
    while (open.length > 0 && chunks[open[open.length - 1]].end < chunk.start) open.pop();
    const parent = open.length > 0 ? open[open.length - 1] : -1;
    if (parent !== -1 && chunk.start > chunks[parent].start && chunk.end <= chunks[parent].end) {
      // Cut the inner definition out of the range of its parent that holds it.
      const ranges = own[parent];
      const [first, last] = ranges[ranges.length - 1];
      ranges.pop();
      if (chunk.docStart > first) ranges.push([first, chunk.docStart - 1]);
      if (chunk.end < last) ranges.push([chunk.end + 1, last]);
    }
    if (chunk.kind !== 'window') open.push(i);
  });
  return own;
}

class RankIndex {
  constructor() {
    this.vocabulary = new Vocabulary();
    // Chunks by id, in columns; a chunk's length is -1 once its file has changed.
    this.chunkFile = new Column(Int32Array);
    this.chunkStart = new Column(Int32Array);
    this.chunkEnd = new Column(Int32Array);
    this.chunkKind = new Column(Uint8Array);
    this.chunkDoc = new Column(Uint8Array); // lines of doc comment above the first line
    this.lengths = new Column(Int32Array);
    this.names = new NameList();
    this.squashed = new NameList();
    this.owners = new NameList(); // squashed: the type a method belongs to, or empty
    this.files = []; // file index -> { path, components }
    this.byFile = new Map(); // path -> chunk ids
    // Postings not yet merged: (term, frequency), a chunk's one after the other; which chunk
    // each belongs to is kept by runs (the chunk, and where its postings end), a number per
    // chunk rather than per posting. addedChunk spells it out per posting when a search asks.
    this.addedTerm = new Column(Int32Array);
    this.addedTf = new Column(Uint8Array);
    this.runChunk = new Column(Int32Array);
    this.runEnd = new Column(Int32Array);
    this.spelledChunks = null; // addedChunk, until postings are added
    this.addedByTerm = null; // term -> indexes of its added postings, once a merge has happened
    // Merged postings: those of term t lie between offsets[t] and offsets[t + 1].
    this.offsets = new Int32Array(1);
    this.postChunk = new Int32Array(0);
    this.postTf = new Uint8Array(0);
    // A restored index may leave its merged postings on disk until it next merges: then
    // { postChunk, postTf, offsets }, each read in pieces (read(start, end), length, close()),
    // the number of postings once read (total), and the lists read lately (read: term id ->
    // { chunks, tfs }, bytes: their size). this.offsets is null meanwhile. Nothing is read from
    // them until a search or a change asks, so that leaving them on disk cannot fail halfway.
    this.savedPostings = null;
    this.count = 0;
    this.totalLength = 0;
  }

  /**
   * Makes room for the postings of about `chars` characters of text about to be added, so that
   * a bulk build fills its columns without copying them as they grow (room never written costs
   * no memory).
   */
  reserve(chars) {
    this.vocabulary.reserve(chars);
    const postings = Math.ceil(chars * POSTINGS_PER_CHAR);
    for (const column of [this.addedTerm, this.addedTf]) {
      if (column.array.length < column.length + postings) column.grow(column.length + postings);
    }
  }

  /**
   * The chunk of each added posting, as a column (valid until postings are added): made from
   * the runs when first asked for since, so that a build does not hold four bytes a posting
   * for the searches that may come while it runs.
   */
  get addedChunk() {
    if (this.spelledChunks === null) {
      const column = new Column(Int32Array, Math.max(1, this.addedTerm.length));
      const chunks = this.runChunk.array;
      const ends = this.runEnd.array;
      for (let r = 0, p = 0; r < this.runChunk.length; r++) {
        column.array.fill(chunks[r], p, ends[r]);
        p = ends[r];
      }
      column.length = this.addedTerm.length;
      this.spelledChunks = column;
    }
    return this.spelledChunks;
  }

  /** Indexes the file `path` (not indexed yet, or removed first). */
  addFile(path, text) {
    const fileIndex = this.files.length;
    this.files.push(fileEntry(path));
    const { vocabulary } = this;
    vocabulary.tokenizeFile(text);
    const fromPath = pathTokens(path).map((term) => vocabulary.termId(term));
    const ids = [];
    const chunks = chunkFile(path, text);
    const lines = ownLines(chunks);
    chunks.forEach((chunk, n) => {
      const id = this.chunkFile.length;
      // A definition's words include the comment above it.
      const distinct = vocabulary.countTerms(lines[n], fromPath);
      const { counts } = vocabulary;
      const df = vocabulary.df.array;
      const seen = vocabulary.seen.array;
      const { addedTerm, addedTf, addedByTerm } = this;
      const first = addedTerm.length;
      for (const column of [addedTerm, addedTf]) if (column.array.length < first + distinct) column.grow(first + distinct);
      const terms = addedTerm.array;
      const tfs = addedTf.array;
      let length = 0;
      for (let i = 0; i < distinct; i++) {
        const term = seen[i];
        const tf = counts[term];
        counts[term] = 0;
        length += tf;
        terms[first + i] = term;
        tfs[first + i] = tf < MAX_TF ? tf : MAX_TF;
        df[term]++;
      }
      addedTerm.length = addedTf.length = first + distinct;
      if (distinct > 0) {
        this.runChunk.push(id);
        this.runEnd.push(first + distinct);
        this.spelledChunks = null;
      }
      // After a merge, the few postings added are found through a map until the next one.
      if (addedByTerm !== null) {
        for (let i = first; i < first + distinct; i++) {
          const list = addedByTerm.get(terms[i]);
          if (list === undefined) addedByTerm.set(terms[i], [i]);
          else list.push(i);
        }
      }
      this.chunkFile.push(fileIndex);
      this.chunkStart.push(chunk.start);
      this.chunkEnd.push(chunk.end);
      this.chunkKind.push(KIND_CODE.get(chunk.kind));
      this.chunkDoc.push(chunk.start - chunk.docStart);
      this.lengths.push(length);
      this.names.push(chunk.name);
      this.squashed.push(squash(chunk.name));
      this.owners.push(squash(chunk.owner));
      this.count++;
      this.totalLength += length;
      ids.push(id);
    });
    this.byFile.set(path, ids);
  }

  /** Drops the chunks of `path`, whose indexed text was `text` (its terms are read again). */
  removeFile(path, text) {
    const ids = this.hideFile(path);
    if (ids !== undefined) this.forgetTerms(path, text, ids);
  }

  /**
   * Takes the chunks of `path` out of every search at once; returns their ids, for
   * forgetTerms() once the text they were made from is at hand (or undefined: none).
   */
  hideFile(path) {
    const ids = this.byFile.get(path);
    if (ids === undefined) return undefined;
    for (const id of ids) {
      this.count--;
      this.totalLength -= this.lengths.array[id];
      this.lengths.array[id] = -1;
    }
    this.byFile.delete(path);
    return ids;
  }

  /** Takes the terms of the hidden chunks `ids` of `path`, made from `text`, out of the counts. */
  forgetTerms(path, text, ids) {
    const { vocabulary } = this;
    vocabulary.tokenizeFile(text);
    const fromPath = pathTokens(path).map((term) => vocabulary.termId(term));
    // The lines each chunk counted, as addFile found them.
    const chunks = ids.map((id) => {
      const start = this.chunkStart.array[id];
      return { kind: KIND_NAMES[this.chunkKind.array[id]], docStart: start - this.chunkDoc.array[id], start, end: this.chunkEnd.array[id] };
    });
    for (const lines of ownLines(chunks)) {
      const distinct = vocabulary.countTerms(lines, fromPath);
      for (let i = 0; i < distinct; i++) {
        const term = vocabulary.seen.array[i];
        vocabulary.counts[term] = 0;
        vocabulary.df.array[term]--;
      }
    }
  }

  /** Sorts the postings added since the last merge into place; done before ranking. */
  merge() {
    if (this.addedTerm.length === 0) return;
    this.loadPostings();
    // The spelling of words is only needed while whole files are being indexed; after a bulk
    // build its tables are let go before the merged postings are made, not beside them.
    this.vocabulary.forgetSpellings();
    const bulk = this.addedTerm.length >= BULK_POSTINGS;
    if (bulk) collectNow();
    const terms = this.vocabulary.termCount();
    const lengths = this.lengths.array;
    const offsets = new Int32Array(terms + 1);
    const oldOffsets = this.offsets;
    for (let t = 0; t + 1 < oldOffsets.length; t++) {
      for (let i = oldOffsets[t]; i < oldOffsets[t + 1]; i++) if (lengths[this.postChunk[i]] >= 0) offsets[t + 1]++;
    }
    const addedTerm = this.addedTerm.view();
    const runChunk = this.runChunk.view();
    const runEnd = this.runEnd.view();
    for (let r = 0, i = 0; r < runChunk.length; i = runEnd[r++]) {
      if (lengths[runChunk[r]] >= 0) for (; i < runEnd[r]; i++) offsets[addedTerm[i] + 1]++;
    }
    for (let t = 0; t < terms; t++) offsets[t + 1] += offsets[t];
    const fill = offsets.slice(0, terms);
    const postChunk = new Int32Array(offsets[terms]);
    const postTf = new Uint8Array(offsets[terms]);
    for (let t = 0; t + 1 < oldOffsets.length; t++) {
      for (let i = oldOffsets[t]; i < oldOffsets[t + 1]; i++) {
        if (lengths[this.postChunk[i]] < 0) continue;
        postChunk[fill[t]] = this.postChunk[i];
        postTf[fill[t]++] = this.postTf[i];
      }
    }
    const addedTf = this.addedTf.view();
    for (let r = 0, i = 0; r < runChunk.length; i = runEnd[r++]) {
      const chunk = runChunk[r];
      if (lengths[chunk] < 0) continue;
      for (; i < runEnd[r]; i++) {
        const t = addedTerm[i];
        postChunk[fill[t]] = chunk;
        postTf[fill[t]++] = addedTf[i];
      }
    }
    this.offsets = offsets;
    this.postChunk = postChunk;
    this.postTf = postTf;
    this.addedTerm = new Column(Int32Array);
    this.addedTf = new Column(Uint8Array);
    this.runChunk = new Column(Int32Array);
    this.runEnd = new Column(Int32Array);
    this.spelledChunks = null;
    // From now on a few added postings are found through a map until the next merge.
    this.addedByTerm = new Map();
    if (bulk) collectNow();
  }

  /** Merges when the postings added since the last merge are many enough to slow a search. */
  settle() {
    if (this.addedByTerm === null || this.addedTerm.length > this.postingCount() / 8) this.merge();
  }

  /** The number of merged postings. */
  postingCount() {
    const saved = this.savedPostings;
    if (saved === null) return this.offsets[this.offsets.length - 1];
    saved.total ??= saved.offsets.read(saved.offsets.length - 1, saved.offsets.length)[0];
    return saved.total;
  }

  /** The merged postings of the term id `t`: { chunks, tfs }. */
  postingsOf(t) {
    if (this.savedPostings === null) {
      const start = this.offsets[t] ?? 0;
      const end = this.offsets[t + 1] ?? start;
      return { chunks: this.postChunk.subarray(start, end), tfs: this.postTf.subarray(start, end) };
    }
    // Lists read from disk are kept a while: a search reads a term's list in several rounds,
    // and the next search often shares its words.
    const saved = this.savedPostings;
    let postings = saved.read.get(t);
    if (postings === undefined) {
      if (saved.bytes > MAX_POSTINGS_KEPT) {
        saved.read.clear();
        saved.bytes = 0;
      }
      // A term numbered since the save has no merged postings.
      const [start, end] = t + 1 < saved.offsets.length ? saved.offsets.read(t, t + 2) : [0, 0];
      postings = { chunks: saved.postChunk.read(start, end), tfs: saved.postTf.read(start, end) };
      saved.read.set(t, postings);
      saved.bytes += (end - start) * 5;
    }
    return postings;
  }

  /** Brings postings left on disk into memory, as a merge (which rewrites them all) needs. */
  loadPostings() {
    if (this.savedPostings === null) return;
    const { postChunk, postTf, offsets } = this.savedPostings;
    this.postChunk = postChunk.read(0, postChunk.length);
    this.postTf = postTf.read(0, postTf.length);
    this.offsets = offsets.read(0, offsets.length);
    for (const array of [postChunk, postTf, offsets]) array.close();
    this.savedPostings = null;
  }

  /**
   * Leaves the postings, the term table and the terms' counts on disk from now on: `saved`
   * holds the same ones as the index ({ postChunk, postTf, offsets, terms, df }, arrays read in
   * pieces), just written by a save of its snapshot with nothing changed since. The memory
   * they held is let go, and the chunks' names are packed.
   */
  leaveOnDisk(saved) {
    this.close();
    this.vocabulary.leaveOnDisk(saved);
    this.leavePostings(saved);
    // The names as one text each, as a restored index holds them: not a string per chunk.
    this.names = new NameList(this.names.text(), this.names.length);
    this.squashed = new NameList(this.squashed.text(), this.squashed.length);
    this.owners = new NameList(this.owners.text(), this.owners.length);
  }

  leavePostings({ postChunk, postTf, offsets }) {
    this.postChunk = new Int32Array(0);
    this.postTf = new Uint8Array(0);
    this.offsets = null;
    this.savedPostings = { postChunk, postTf, offsets, total: null, read: new Map(), bytes: 0 };
  }

  /** Lets go of what is left on disk (an index that is dropped). */
  close() {
    this.vocabulary.close();
    for (const array of [this.savedPostings?.postChunk, this.savedPostings?.postTf, this.savedPostings?.offsets]) array?.close();
    this.savedPostings = null;
  }

  /**
   * The index as plain arrays and lists, to be saved (merged first): restore() makes the same
   * index again from it.
   */
  snapshot() {
    this.merge();
    this.loadPostings();
    return {
      ...this.vocabulary.snapshot(),
      chunkFile: this.chunkFile.view(),
      chunkStart: this.chunkStart.view(),
      chunkEnd: this.chunkEnd.view(),
      chunkKind: this.chunkKind.view(),
      chunkDoc: this.chunkDoc.view(),
      lengths: this.lengths.view(),
      names: this.names,
      squashed: this.squashed,
      owners: this.owners,
      paths: this.files.map((file) => file.path),
      offsets: this.offsets,
      postChunk: this.postChunk,
      postTf: this.postTf,
    };
  }

  /**
   * The index that `snapshot` (from snapshot(), as saved) describes, taking its arrays as its
   * own; its postChunk, postTf, offsets, df and term table are left on disk (arrays read in
   * pieces: read(start, end), length, close()) and read as searches need them.
   */
  static restore(snapshot) {
    const index = new RankIndex();
    // The columns take the snapshot's arrays: they are copied only when they grow.
    index.vocabulary = Vocabulary.restore(snapshot);
    for (const name of ['chunkFile', 'chunkStart', 'chunkEnd', 'chunkKind', 'chunkDoc', 'lengths']) index[name] = Column.of(snapshot[name]);
    index.names = snapshot.names;
    index.squashed = snapshot.squashed;
    index.owners = snapshot.owners;
    index.files = snapshot.paths.map(fileEntry);
    const lengths = index.lengths.array;
    for (let id = 0; id < index.chunkFile.length; id++) {
      if (lengths[id] < 0) continue;
      const path = index.files[index.chunkFile.array[id]].path;
      const ids = index.byFile.get(path);
      if (ids === undefined) index.byFile.set(path, [id]);
      else ids.push(id);
      index.count++;
      index.totalLength += lengths[id];
    }
    index.leavePostings(snapshot);
    index.addedByTerm = new Map();
    return index;
  }

  /**
   * What the index holds, in bytes, by part: { postings, chunks, terms }. Strings (chunk names)
   * are counted at a byte a character plus V8's header; the rest is typed arrays.
   */
  memory() {
    const bytes = (...arrays) => arrays.reduce((n, a) => n + a.byteLength, 0);
    const column = (c) => c.array.byteLength;
    return {
      postings: bytes(this.offsets ?? new Int32Array(0), this.postChunk, this.postTf) + (this.savedPostings?.bytes ?? 0) + column(this.addedTerm) + column(this.addedTf) + column(this.runChunk) + column(this.runEnd) + (this.spelledChunks?.array.byteLength ?? 0),
      chunks: [this.chunkFile, this.chunkStart, this.chunkEnd, this.chunkKind, this.chunkDoc, this.lengths].reduce((n, c) => n + column(c), 0) + this.names.bytes() + this.squashed.bytes() + this.owners.bytes(),
      terms: this.vocabulary.bytes(),
    };
  }

  /** This share's part of the statistics for `terms`. */
  stats(terms) {
    return { count: this.count, totalLength: this.totalLength, df: terms.map((t) => this.dfOf(t)) };
  }

  dfOf(term) {
    return this.vocabulary.dfOf(term);
  }

  /** The chunk `id` as a record: { path, start, end, kind, name }. */
  chunk(id) {
    const start = this.chunkStart.array[id];
    return {
      path: this.files[this.chunkFile.array[id]].path,
      start,
      end: this.chunkEnd.array[id],
      kind: KIND_NAMES[this.chunkKind.array[id]],
      name: this.names.at(id),
      docStart: start - this.chunkDoc.array[id], // where the comment above it begins
    };
  }

  /** The id of the live chunk of `path` that begins at line `start`, or -1. */
  idAt(path, start) {
    return this.byFile.get(path)?.find((id) => this.chunkStart.array[id] === start) ?? -1;
  }

  /** Calls `each(id)` for every live chunk that holds `term` (merged or added since). */
  forEachHolder(term, each) {
    const t = this.vocabulary.idOf(term);
    if (t === -1) return;
    const lengths = this.lengths.array;
    const { chunks } = this.postingsOf(t);
    for (let i = 0; i < chunks.length; i++) if (lengths[chunks[i]] >= 0) each(chunks[i]);
    for (const p of this.addedByTerm?.get(t) ?? []) if (lengths[this.addedChunk.array[p]] >= 0) each(this.addedChunk.array[p]);
  }

  /**
   * The best `k` live chunks for the query, best first, ties by path and line:
   * [{ id, score }]. `global` holds the statistics of every share: { count, avgLength, df }.
   * `accept(chunk)` filters; `only`, when given, is the set of ids that may be returned.
   * `weights`, when given, scales each term's part (a term added to the query by expansion
   * counts for less than one the query spells). `scoring` weighs the features (see
   * features.js). With `explain`, each result also holds its score's `signals` (see signals.js).
   */
  rank({ query, terms, global, k, accept, only, partial = false, weights = null, explain = false, scoring = WEIGHTS.lexical }) {
    // An index still being built is read as it stands: its newest postings are scanned rather
    // than merged, since the build goes on adding to them.
    if (!partial) this.settle();
    const scan = partial && this.addedByTerm === null && this.addedTerm.length > 0 ? this.addedPostingsOf(terms) : null;
    const size = this.chunkFile.length;
    if (this.scratch === undefined || this.scratch.length < size) this.scratch = new Float64Array(Math.max(1024, size * 2));
    const scratch = this.scratch;
    const lengths = this.lengths.array;
    const touched = [];
    // Rare terms first. A term held by more than a fiftieth of the chunks (and by thousands)
    // only adds to the chunks that rarer terms found: its weight is small, its postings long.
    const order = terms.map((_, i) => i).filter((i) => global.df[i] > 0).sort((a, b) => global.df[a] - global.df[b]);
    // Each term's weight in BM25 (its inverse document frequency times its own weight); and of
    // those, the terms that may name a name's part, and the total of the terms the query spells.
    const idfs = terms.map((_, i) => Math.log(1 + (global.count - global.df[i] + 0.5) / (global.df[i] + 0.5)) * (weights?.[i] ?? 1));
    const namingIdf = new Map();
    let spelledIdf = 0;
    for (const i of order) {
      const weight = weights?.[i] ?? 1;
      if (weight >= NAMING_WEIGHT) namingIdf.set(terms[i], idfs[i]);
      if (weight === 1) spelledIdf += idfs[i];
    }
    // The rarest of the words the query spells finds chunks too, however common: the rarest
    // term may be words run together or a synonym that the answer does not hold (os.Create for
    // "os create file" holds no createfile, newfile or mkfile).
    const rarestOwn = order.find((i) => (weights?.[i] ?? 1) === 1);
    order.forEach((i, position) => {
      const term = this.vocabulary.idOf(terms[i]);
      if (term === -1) return;
      const df = global.df[i];
      const finds = position === 0 || i === rarestOwn || df <= Math.max(global.count * COMMON_SHARE, COMMON_FLOOR);
      const idf = idfs[i];
      const add = (id, tf) => {
        if (scratch[id] === 0) {
          if (!finds || lengths[id] < 0 || (only && !only.has(id))) return;
          touched.push(id);
        }
        const norm = tf + K1 * (1 - B + (B * lengths[id]) / global.avgLength);
        scratch[id] += (idf * tf * (K1 + 1)) / norm;
      };
      const { chunks, tfs } = this.postingsOf(term);
      for (let i = 0; i < chunks.length; i++) add(chunks[i], tfs[i]);
      for (const p of (scan ?? this.addedByTerm)?.get(term) ?? []) add(this.addedChunk.array[p], this.addedTf.array[p]);
    });
    // Chunks found, their BM25 scores read once and the scratch cleared for the next search.
    const candidates = touched;
    const bases = new Float64Array(touched.length);
    touched.forEach((id, i) => {
      bases[i] = scratch[id];
      scratch[id] = 0;
    });
    if (only) {
      const found = new Set(touched);
      for (const id of only) if (!found.has(id)) candidates.push(id);
    }
    const names = new QueryNames(query);
    const internalCost = !names.question && !query.trimStart().startsWith('_');
    const spelledTerms = terms.filter((_, i) => (weights?.[i] ?? 1) === 1);
    // The most that the features read after the early check can add (boosts are never below 0).
    const mostPathWords = scoring['path-words'] * Math.max(0, spelledTerms.length - 1);
    const mostPlaced = Math.max(scoring['file-name'], scoring.path) + mostPathWords;
    const mostNamed = scoring['placed-name'] + scoring.owner;
    // BM25 as a share of the most the query's terms can weigh, so that its weight means the same in
    // a small project and a large one (a rare term weighs twice as much in a large corpus).
    const bm25Scale = 1 / Math.max(1e-9, (K1 + 1) * order.reduce((n, i) => n + idfs[i], 0));
    const { whole, exact, owners, question } = names;
    // The best k so far, best first; a candidate that cannot enter is passed over at once.
    const best = [];
    const better = (a, b) => a.score > b.score || (a.score === b.score && this.compareIds(a.id, b.id) < 0);
    const tally = new Tally(explain, scoring);
    const minScale = Math.min(1, scoring.test, scoring['hidden-doc'], scoring.vendored, scoring.generated);
    for (let c = 0; c < candidates.length; c++) {
      const id = candidates[c];
      const base = c < bases.length ? bases[c] : 0;
      const kind = this.chunkKind.array[id];
      tally.reset();
      const bm25 = base * bm25Scale;
      tally.add('bm25', bm25);
      if (kind === 0) tally.add('window', bm25);
      tally.add('length', Math.log1p(this.chunkEnd.array[id] - this.chunkStart.array[id]));
      const squashed = this.squashed.at(id);
      const file = this.files[this.chunkFile.array[id]];
      let nameWord = false; // one word of the query is the whole name
      let mayCover = false; // no boost for the name yet: its parts may all be the query's words
      let named = false; // the query spells the name: a word of it, neighbours run together, all its parts
      if (squashed !== '') {
        // Of the definitions of one name, the one with a body beats a stub or a declaration.
        // A method is named whole by its type's name and its own too: "zip file write", ZipFile.write.
        if (squashed === whole || (whole.length > squashed.length && whole.endsWith(squashed) && this.owners.at(id) + squashed === whole)) {
          tally.add('whole-name', 1);
          tally.add('whole-name-length', Math.log1p(this.chunkEnd.array[id] - this.chunkStart.array[id]));
          if (kind === INTERFACE) tally.add('declaration', 1);
          // Of Walk and walk, rcu_read_lock and __rcu_read_lock: the one the query spells.
          if (this.names.at(id) === exact) tally.add('exact-name', 1);
          if (owners.some((owner) => file.owners.has(owner))) tally.add('qualifier-path', 1);
          // And the type a method belongs to (Server in Server.Shutdown).
          if (owners.length > 0 && owners.includes(this.owners.at(id))) tally.add('qualifier-type', 1);
        } else if (names.isCompound(squashed)) {
          tally.add(names.bySynonym(squashed) ? 'compound-synonym' : 'compound', 1);
          if (names.isThree(squashed)) tally.add('three-words', 1);
          named = true;
        } else if (exact !== null && whole.length >= 4 && squashed.startsWith(whole)) tally.add('prefix', 1);
        else if (names.isWord(squashed) && ownerInName(this.names.at(id), this.owners.at(id), names)) {
          // No boost: a method whose name is its type's in another form (Decoder.Decode,
          // Writer.Write) is not what the query's word names, the type is; unless the query
          // writes both ("string formatter format").
        } else if (names.isWord(squashed)) {
          tally.add('name-word', 1);
          nameWord = true;
          named = true;
        } else mayCover = true;
      }
      // What follows adds at most this much: a candidate that cannot enter even so is passed over.
      const most = tally.score + (mayCover ? scoring['covered-name'] : 0) + mostPlaced + (named || mayCover ? mostNamed : 0);
      // A scale below 1 lifts a score below 0: the bound allows for the smallest.
      if (best.length === k && (most >= 0 ? most : most * minScale) < best[k - 1].score) continue;
      if (mayCover) {
        let share = coveredShare(this.names.at(id), namingIdf, spelledIdf, names.connectors);
        if (share === 0) share = ownedShare(this.names.at(id), this.owners.at(id), namingIdf, names);
        // A name that writes the query's words short, each by its own letters (strscpy).
        if (share === 0 && !question) share = names.abbreviatedShare(squashed);
        tally.add('covered-name', share);
        named = share > 0;
      }
      // A method the query names, of the type the query names too: ZipFile.write for "zip file
      // write", Server.Shutdown for "http server graceful shutdown".
      // Not when the word that names the type is one the method's name spells too (readFile of
      // reader for "read file", ExecuteTemplate of Template), unless the query writes both apart
      // ("string formatter format").
      const owner = this.owners.at(id);
      if (named && names.spells(owner) && !ownerInName(this.names.at(id), owner, names)) tally.add('owner', 1);
      const fileNamed = namingIdf.has(file.name.term) || names.isCompound(file.name.squashed);
      // A directory the query names, or a file whose name it begins (tar: tarfile.py, zip: zipfile.py).
      const dirNamed =
        !fileNamed && terms.some((term, i) => (weights?.[i] ?? 1) === 1 && (file.components.has(term) || (term.length >= 3 && file.name.squashed.startsWith(term))));
      if (fileNamed) tally.add('file-name', 1);
      else if (dirNamed) tally.add('path', 1);
      // A word of the query that is a name by itself (read, Close) says more in a file that
      // the query's other words name (gzip.go) than in any file that has a read.
      else if (nameWord) tally.add('unplaced-name', 1);
      // The name the query spells, in the package or module it names: io.CopyBuffer for "io
      // copy buffer", tarfile's extractall for "tar extract all members".
      // A question's words name files by chance more often (a process, a file, a page).
      if (named && !question && (fileNamed || dirNamed)) tally.add('placed-name', 1);
      // Each further word of a few keywords that the path names: http/client.py over
      // xmlrpc/client.py for "http client request", crypto/rand over math/rand.
      if (!question && (fileNamed || dirNamed)) {
        let pathWords = 0;
        for (const term of spelledTerms) if (file.componentStems.has(term)) pathWords++;
        if (pathWords > 1) tally.add('path-words', pathWords - 1);
      }
      if (file.isTest) tally.scale('test');
      else if (file.isHiddenDoc) tally.scale('hidden-doc');
      if (file.isVendored) tally.scale('vendored');
      if (file.isGenerated) tally.scale('generated');
      tally.add('depth', file.depth);
      // Of a generic definition and its variants, another platform's come last, unless the
      // query names the platform (alpha, windows).
      if (file.platform !== null && !spelledTerms.includes(file.platform)) tally.add('other-platform', 1);
      // A few keywords name the interface: an internal variant (__kmem_cache_create,
      // _copy_from_user, Python's _private) comes below the name it serves unless the query
      // writes the underscore. Python's __dunder__ methods are public.
      if (internalCost && this.names.at(id).charCodeAt(0) === 95 && !this.names.at(id).endsWith('__')) tally.add('internal', 1);
      const candidate = explain ? { id, score: tally.score, signals: tally.signals } : { id, score: tally.score };
      if (best.length === k && !better(candidate, best[k - 1])) continue;
      if (!accept(this.chunk(id))) continue;
      let at = best.length;
      while (at > 0 && better(candidate, best[at - 1])) at--;
      best.splice(at, 0, candidate);
      if (best.length > k) best.pop();
    }
    return best;
  }

  // The indexes of the unmerged postings of `terms`, by term id, found in one pass.
  addedPostingsOf(terms) {
    const wanted = new Map();
    for (const term of terms) {
      const id = this.vocabulary.idOf(term);
      if (id !== -1) wanted.set(id, []);
    }
    const addedTerm = this.addedTerm.view();
    for (let p = 0; p < addedTerm.length; p++) wanted.get(addedTerm[p])?.push(p);
    return wanted;
  }

  compareIds(a, b) {
    const pa = this.files[this.chunkFile.array[a]].path;
    const pb = this.files[this.chunkFile.array[b]].path;
    return (pa < pb ? -1 : pa > pb ? 1 : 0) || this.chunkStart.array[a] - this.chunkStart.array[b];
  }
}

module.exports = { RankIndex };
