'use strict';
// A share's state saved across restarts: the stat and verdict of every file it was given, its
// ranking index, and the text of the files it holds. One file per share, written under a
// temporary name and renamed into place. Every section carries its own checksum and is checked
// as it is read: a damaged or foreign file is refused, never trusted. The sections a server
// leaves on disk and reads in pieces (postings, term table) also carry a checksum for each
// block, checked at every read of it.
//
// Layout: the sections (the texts last, so that the index can be read alone first), then the
// header (JSON: version, share, shares, root, and each section's place, size, checksum and
// block size), the header's length (4 bytes), its checksum (8 hexadecimal digits) and the magic
// "NUVRAIX\n".
const crypto = require('crypto');
const fs = require('fs');
const zlib = require('zlib');

const path = require('path');
const { NameList } = require('../rank/name-list');
const { RankIndex } = require('../rank/rank-index');

const FORMAT_VERSION = 21;
// The code that makes a saved index's chunks and terms, as its fingerprint: an index saved by
// other rules (a grammar's definitions changed, a word split otherwise) is not one to serve.
const INDEX_MAKERS = [
  ['chunker.js', 'syntax-chunks.js', 'tokenize.js', 'vocabulary.js', 'rank-index.js'].map((file) => path.join(__dirname, '../rank', file)),
  fs.readdirSync(path.join(__dirname, '../rank/syntax')).sort().map((file) => path.join(__dirname, '../rank/syntax', file)),
].flat();
const INDEX_RULES = crypto.createHash('sha1').update(INDEX_MAKERS.map((file) => fs.readFileSync(file)).join('\0')).digest('hex').slice(0, 16);
const MAGIC = Buffer.from('NUVRAIX\n');
const TRAILER = 4 + 8 + MAGIC.length;
const TEXT_PIECE = 2 << 20; // the texts are read back in pieces this large, other work between
// A section left on disk is checked in blocks: large ones for the postings, read a term's list
// at a time; small ones for the term table, read a value at a time.
const POSTING_BLOCK = 1 << 16;
const TERM_BLOCK = 1 << 12;

/** Why a cache file was not used; `missing` when there was none. */
class CacheRejected extends Error {
  constructor(message, { missing = false } = {}) {
    super(message);
    this.missing = missing;
  }
}

// A running checksum: CRC-32 where zlib has it, else the first 32 bits of SHA-1.
function checksummer() {
  if (typeof zlib.crc32 === 'function') {
    let crc = 0;
    return { update: (bytes) => (crc = zlib.crc32(bytes, crc)), digest: () => crc.toString(16).padStart(8, '0') };
  }
  const hash = crypto.createHash('sha1');
  return { update: (bytes) => hash.update(bytes), digest: () => hash.digest('hex').slice(0, 8) };
}

const checksumOf = (bytes) => {
  const sum = checksummer();
  sum.update(bytes);
  return sum.digest();
};

// Opens a saved file for reading, trusting only what this user could have written there: a
// symbolic link is not followed, a FIFO or device is not waited on, and the descriptor must be
// a regular file of this user's, not writable by others.
function openSaved(file) {
  const { O_RDONLY, O_NOFOLLOW, O_NONBLOCK } = fs.constants;
  let fd;
  try {
    fd = fs.openSync(file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  } catch (error) {
    if (error.code === 'ENOENT') throw new CacheRejected('none saved yet', { missing: true });
    throw new CacheRejected(error.code === 'ELOOP' ? 'a symbolic link, not a file it saved' : `unreadable: ${error.message}`);
  }
  const stat = fs.fstatSync(fd);
  const why = !stat.isFile() ? 'not a regular file' : stat.uid !== process.getuid() ? 'owned by another user' : (stat.mode & 0o022) !== 0 ? 'writable by others' : null;
  if (why !== null) {
    fs.closeSync(fd);
    throw new CacheRejected(why);
  }
  return fd;
}

// Fills `buffer` with the bytes of `fd` at `offset`; a file that ends first is cut short.
function readFully(fd, buffer, offset) {
  for (let done = 0; done < buffer.length; ) {
    const n = fs.readSync(fd, buffer, done, buffer.length - done, offset + done);
    if (n === 0) throw new CacheRejected('cut short');
    done += n;
  }
  return buffer;
}

// The checksum of each `block` bytes of `bytes`, as 32-bit integers.
function blockSums(bytes, block) {
  const sums = new Int32Array(Math.ceil(bytes.length / block));
  for (let b = 0; b < sums.length; b++) sums[b] = parseInt(checksumOf(bytes.subarray(b * block, (b + 1) * block)), 16) | 0;
  return sums;
}

function writeFully(fd, buffer) {
  let done = 0;
  while (done < buffer.length) done += fs.writeSync(fd, buffer, done, buffer.length - done);
}

// Writes sections to `fd`, each 8-byte aligned, recording their places and checksums.
class SectionWriter {
  constructor(fd) {
    this.fd = fd;
    this.offset = 0;
    this.sections = {};
  }

  raw(buffer) {
    writeFully(this.fd, buffer);
    this.offset += buffer.length;
  }

  begin(name, type, length) {
    const pad = (8 - (this.offset % 8)) % 8;
    if (pad > 0) this.raw(Buffer.alloc(pad));
    this.sections[name] = { type, offset: this.offset, length, bytes: 0, sum: null };
    return { section: this.sections[name], sum: checksummer() };
  }

  piece(open, buffer) {
    open.sum.update(buffer);
    open.section.bytes += buffer.length;
    this.raw(buffer);
  }

  end(open) {
    open.section.sum = open.sum.digest();
  }

  // With `block` (bytes), the checksum of each block is saved as well, so that the section can
  // be left on disk and read in pieces (SavedArray).
  array(name, typed, block = 0) {
    const bytes = Buffer.from(typed.buffer, typed.byteOffset, typed.byteLength);
    const open = this.begin(name, typed.constructor.name, typed.length);
    this.piece(open, bytes);
    this.end(open);
    if (block > 0) {
      open.section.block = block;
      this.array(`${name}.blocks`, blockSums(bytes, block));
    }
  }

  // An array written from `parts` (typed arrays of `Type`, `length` values in all, each valid
  // until the next is asked for) as array() writes their concatenation, without making it.
  arrayOf(name, Type, length, parts, block = 0) {
    const open = this.begin(name, Type.name, length);
    const buffer = Buffer.allocUnsafeSlow(TEXT_PIECE); // a whole number of blocks
    const sums = [];
    let used = 0;
    const flush = () => {
      if (used === 0) return;
      const bytes = buffer.subarray(0, used);
      if (block > 0) sums.push(blockSums(bytes, block));
      this.piece(open, bytes);
      used = 0;
    };
    for (const part of parts) {
      const bytes = Buffer.from(part.buffer, part.byteOffset, part.byteLength);
      for (let at = 0; at < bytes.length; ) {
        const n = bytes.copy(buffer, used, at, Math.min(bytes.length, at + buffer.length - used));
        used += n;
        at += n;
        if (used === buffer.length) flush();
      }
    }
    flush();
    this.end(open);
    if (open.section.bytes !== length * Type.BYTES_PER_ELEMENT) throw new Error(`${name}: ${open.section.bytes} bytes written, not ${length * Type.BYTES_PER_ELEMENT}`);
    if (block > 0) {
      open.section.block = block;
      const all = new Int32Array(sums.reduce((n, part) => n + part.length, 0));
      sums.reduce((at, part) => (all.set(part, at), at + part.length), 0);
      this.array(`${name}.blocks`, all);
    }
  }

  json(name, value) {
    const buffer = Buffer.from(JSON.stringify(value));
    const open = this.begin(name, 'json', buffer.length);
    this.piece(open, buffer);
    this.end(open);
  }

  // Texts as UTF-8 one after the other; their ends (byte offsets) in a section of their own.
  // They are encoded into one buffer, written each time it is full: a buffer per text would
  // leave a save's worth of garbage (the whole tree's text) for the collector.
  texts(name, texts) {
    const ends = new Float64Array(texts.length);
    const open = this.begin(name, 'texts', texts.length);
    const out = new PieceWriter(this, open);
    texts.forEach((text, i) => {
      out.write(text);
      ends[i] = out.written();
    });
    out.flush();
    this.end(open);
    this.array(`${name}.ends`, ends);
  }

  // One text, the `count` strings `at(i)` joined by "\n", written as texts() writes [that text]
  // but without making it: a large share's names, joined, are tens of megabytes.
  joined(name, count, at) {
    const open = this.begin(name, 'texts', 1);
    const out = new PieceWriter(this, open);
    for (let i = 0; i < count; i++) {
      if (i > 0) out.write('\n');
      out.write(at(i));
    }
    out.flush();
    this.end(open);
    this.array(`${name}.ends`, Float64Array.of(out.written()));
  }
}

// Encodes texts as UTF-8 into one buffer, written to the section `open` each time it is full.
class PieceWriter {
  constructor(writer, open) {
    this.writer = writer;
    this.open = open;
    this.buffer = Buffer.allocUnsafeSlow(TEXT_PIECE);
    this.used = 0;
  }

  write(text) {
    const most = 3 * text.length; // UTF-8 bytes for a UTF-16 code unit, at most
    if (this.used + most > this.buffer.length) {
      this.flush();
      if (most > this.buffer.length) this.buffer = Buffer.allocUnsafeSlow(most);
    }
    this.used += this.buffer.write(text, this.used, 'utf8');
  }

  // The bytes of the section so far, those still in the buffer included.
  written() {
    return this.open.section.bytes + this.used;
  }

  flush() {
    if (this.used > 0) this.writer.piece(this.open, this.buffer.subarray(0, this.used));
    this.used = 0;
  }
}

const INDEX_ARRAYS = ['chunkFile', 'chunkStart', 'chunkEnd', 'chunkKind', 'chunkDoc', 'lengths'];
// The postings: the index's largest part, and a search reads only those of its terms. A
// restarted server leaves them on disk until the index changes.
const POSTING_ARRAYS = ['postChunk', 'postTf'];
// A number per term (where its postings start, how many chunks hold it): a search reads those
// of its few terms, so they are left on disk as well.
const COUNT_ARRAYS = ['offsets', 'df'];
// The term table as its snapshot() gives it.
const TERM_ARRAYS = ['slots', 'entries', 'chars'];

// The texts' trigram signatures ({ bits, apart }, apart null when none), in the texts' order:
// each part's words one after the other, and where each text's words end.
function writeSignatures(out, signatures) {
  for (const part of ['bits', 'apart']) {
    const ends = new Float64Array(signatures.length);
    let total = 0;
    signatures.forEach((signature, i) => (ends[i] = total += signature[part]?.length ?? 0));
    out.arrayOf(`signatures.${part}`, Int32Array, total, signatures.map((signature) => signature[part]).filter((words) => words));
    out.array(`signatures.${part}.ends`, ends);
  }
}

/**
 * Saves a share's state to `file` atomically: `header` ({ share, shares, root }), `known`
 * (path -> { verdict, size, mtimeMs, ctimeMs, ino }), `index` (a RankIndex made from exactly `texts`),
 * `texts` (path -> text), `signatures` (path -> the trigram signature of its text) and
 * `vectors` (the chunk vectors' snapshot, see vector-store.js, or null). Returns the bytes
 * written.
 */
function saveShare(file, header, known, index, texts, signatures, vectors = null) {
  const temporary = `${file}.${process.pid}.${Math.random().toString(36).slice(2)}.tmp`;
  const fd = fs.openSync(temporary, fs.constants.O_WRONLY | fs.constants.O_CREAT | fs.constants.O_EXCL, 0o600);
  try {
    const out = new SectionWriter(fd);
    const paths = [...known.keys()];
    out.json('paths', paths);
    out.array('verdicts', Uint8Array.from(paths, (rel) => known.get(rel).verdict));
    out.array('sizes', Float64Array.from(paths, (rel) => known.get(rel).size));
    out.array('mtimes', Float64Array.from(paths, (rel) => known.get(rel).mtimeMs));
    out.array('ctimes', Float64Array.from(paths, (rel) => known.get(rel).ctimeMs));
    out.array('inos', Float64Array.from(paths, (rel) => known.get(rel).ino));
    const snapshot = index.snapshot();
    for (const name of INDEX_ARRAYS) out.array(name, snapshot[name]);
    for (const name of POSTING_ARRAYS) out.array(name, snapshot[name], POSTING_BLOCK);
    for (const name of COUNT_ARRAYS) out.array(name, snapshot[name], TERM_BLOCK);
    for (const name of TERM_ARRAYS) {
      const terms = snapshot.terms[name];
      if (ArrayBuffer.isView(terms)) out.array(`terms.${name}`, terms, TERM_BLOCK);
      else out.arrayOf(`terms.${name}`, Int32Array, terms.length, terms.parts, TERM_BLOCK);
    }
    for (const list of ['names', 'squashed', 'owners']) out.joined(list, snapshot[list].length, (i) => snapshot[list].at(i));
    out.json('indexPaths', snapshot.paths);
    if (vectors !== null) {
      out.json('vectors', vectors.head);
      out.array('vectors.keys', vectors.keys);
      out.array('vectors.values', vectors.values);
      out.array('vectors.scales', vectors.scales);
    }
    const textPaths = [...texts.keys()];
    out.json('textPaths', textPaths);
    writeSignatures(out, textPaths.map((rel) => signatures.get(rel)));
    out.texts('texts', textPaths.map((rel) => texts.get(rel)));
    const head = Buffer.from(JSON.stringify({ version: FORMAT_VERSION, rules: INDEX_RULES, ...header, sections: out.sections }));
    const length = Buffer.alloc(4);
    length.writeUInt32LE(head.length);
    out.raw(Buffer.concat([head, length, Buffer.from(checksumOf(head)), MAGIC]));
    fs.fsyncSync(fd);
    fs.closeSync(fd);
    fs.renameSync(temporary, file);
    return out.offset;
  } catch (error) {
    try {
      fs.closeSync(fd);
    } catch {}
    fs.rmSync(temporary, { force: true });
    throw error;
  }
}

const TYPES = { Uint8Array, Int8Array, Int32Array, Uint32Array, Float64Array, Float32Array, Uint16Array };

/** A saved share, read section by section; each section's checksum is checked as it is read. */
class SavedShare {
  /** Opens `file` saved for `expected` ({ share, shares, root }); throws CacheRejected. */
  constructor(file, expected) {
    this.file = file;
    this.fd = openSaved(file);
    try {
      this.header = this.readHeader(expected);
    } catch (error) {
      this.close();
      throw error instanceof CacheRejected ? error : new CacheRejected(`damaged (${error.message})`);
    }
  }

  readHeader(expected) {
    const size = fs.fstatSync(this.fd).size;
    if (size < TRAILER) throw new CacheRejected('not a cache file, or cut short');
    const trailer = this.bytesAt(size - TRAILER, TRAILER);
    if (!trailer.subarray(12).equals(MAGIC)) throw new CacheRejected('not a cache file, or cut short');
    const headLength = trailer.readUInt32LE(0);
    if (headLength > size - TRAILER) throw new CacheRejected('damaged (header)');
    const head = this.bytesAt(size - TRAILER - headLength, headLength);
    if (checksumOf(head) !== trailer.subarray(4, 12).toString()) throw new CacheRejected('damaged (header checksum)');
    const header = JSON.parse(head.toString());
    if (header.version !== FORMAT_VERSION) throw new CacheRejected(`format version ${header.version}, not ${FORMAT_VERSION}`);
    if (header.rules !== INDEX_RULES) throw new CacheRejected('its index was made by other chunking or indexing rules');
    for (const key of ['share', 'shares', 'root']) {
      if (header[key] !== expected[key]) throw new CacheRejected(`saved for ${key} ${header[key]}, not ${expected[key]}`);
    }
    return header;
  }

  bytesAt(offset, length) {
    return this.readInto(Buffer.allocUnsafe(length), offset);
  }

  readInto(buffer, offset) {
    return readFully(this.fd, buffer, offset);
  }

  // The section `name` read into memory of its own (a typed array, or a Buffer), checked.
  section(name) {
    const entry = this.header.sections[name];
    if (entry === undefined) throw new CacheRejected(`damaged (no section ${name})`);
    const Type = TYPES[entry.type] ?? Uint8Array;
    const array = new Type(entry.bytes / Type.BYTES_PER_ELEMENT);
    const bytes = this.readInto(Buffer.from(array.buffer, array.byteOffset, array.byteLength), entry.offset);
    if (checksumOf(bytes) !== entry.sum) throw new CacheRejected(`damaged (checksum of ${name})`);
    if (entry.type === 'json') return JSON.parse(bytes.toString());
    if (entry.type === 'texts') return bytes;
    return array;
  }

  /** path -> { verdict, size, mtimeMs, ctimeMs, ino }: the files as they were at the save. */
  known() {
    const paths = this.section('paths');
    const [verdicts, sizes, mtimes, ctimes, inos] = ['verdicts', 'sizes', 'mtimes', 'ctimes', 'inos'].map((name) => this.section(name));
    return new Map(paths.map((rel, i) => [rel, { verdict: verdicts[i], size: sizes[i], mtimeMs: mtimes[i], ctimeMs: ctimes[i], ino: inos[i] }]));
  }

  // The section `name` as section() reads it, after which other work may run: a worker still
  // reading its saved state answers requests between sections.
  async sectionThenYield(name) {
    const value = this.section(name);
    await new Promise((resolve) => setImmediate(resolve));
    return value;
  }

  /** The chunk vectors that were saved (a snapshot, see vector-store.js), or null when none were. */
  vectors() {
    if (this.header.sections.vectors === undefined) return null;
    const read = (name) => this.section(`vectors.${name}`);
    return { head: this.section('vectors'), keys: read('keys'), values: read('values'), scales: read('scales') };
  }

  /** The ranking index that was saved (taking the arrays read); yields between sections. */
  async index() {
    const read = (name) => this.sectionThenYield(name);
    const snapshot = { paths: await read('indexPaths') };
    for (const name of INDEX_ARRAYS) snapshot[name] = await read(name);
    // A window's name is empty: the lists keep one entry per chunk.
    snapshot.names = new NameList((await read('names')).toString('utf8'), snapshot.chunkFile.length);
    snapshot.squashed = new NameList((await read('squashed')).toString('utf8'), snapshot.chunkFile.length);
    snapshot.owners = new NameList((await read('owners')).toString('utf8'), snapshot.chunkFile.length);
    return RankIndex.restore(Object.assign(snapshot, this.onDisk()));
  }

  /**
   * The parts of the index a server leaves on disk: { postChunk, postTf, offsets, df, terms:
   * { slots, entries, chars } } as SavedArrays, each with a descriptor of its own (they
   * outlive this object; none is left open when one fails).
   */
  onDisk() {
    const opened = [];
    const open = (name) => {
      opened.push(this.savedArray(name, this.section(`${name}.blocks`)));
      return opened[opened.length - 1];
    };
    try {
      const parts = { terms: {} };
      for (const name of [...POSTING_ARRAYS, ...COUNT_ARRAYS]) parts[name] = open(name);
      for (const name of TERM_ARRAYS) parts.terms[name] = open(`terms.${name}`);
      return parts;
    } catch (error) {
      for (const array of opened) array.close();
      throw error;
    }
  }

  // The section `name` left on disk, whose blocks have the checksums `sums`.
  savedArray(name, sums) {
    const entry = this.header.sections[name];
    if (entry === undefined || TYPES[entry.type] === undefined) throw new CacheRejected(`damaged (no section ${name})`);
    if (!(entry.block > 0) || sums.length !== Math.ceil(entry.bytes / entry.block)) throw new CacheRejected(`damaged (blocks of ${name})`);
    return new SavedArray(this.file, fs.fstatSync(this.fd), { ...entry, name }, sums);
  }

  // The saved signature of text i, as writeSignatures() laid them out.
  async signatures(count) {
    const parts = [];
    for (const name of ['bits', 'bits.ends', 'apart', 'apart.ends']) parts.push(await this.sectionThenYield(`signatures.${name}`));
    const [bits, bitEnds, apart, apartEnds] = parts;
    if (bitEnds.length !== count || apartEnds.length !== count) throw new CacheRejected('damaged (signatures)');
    const slice = (words, ends, i) => words.subarray(i === 0 ? 0 : ends[i - 1], ends[i]);
    return (i) => {
      const apartOf = slice(apart, apartEnds, i);
      return { bits: slice(bits, bitEnds, i), apart: apartOf.length === 0 ? null : apartOf };
    };
  }

  /**
   * Reads every saved text in order, in pieces, calling `each(path, text, signature)` for those
   * `wanted(path)` (all, when not given); yields to other work between pieces. Resolves once the whole section's checksum is found right,
   * and throws CacheRejected (after the calls) when it is not: the caller keeps nothing until
   * then.
   */
  async readTexts(each, wanted = () => true) {
    const paths = await this.sectionThenYield('textPaths');
    const ends = await this.sectionThenYield('texts.ends');
    const signatureOf = await this.signatures(paths.length);
    const entry = this.header.sections.texts;
    const sum = checksummer();
    // One buffer for every piece: the bytes of a text that a piece cut (the carry) move to its
    // front and the next piece is read after them.
    let buffer = Buffer.allocUnsafeSlow(2 * TEXT_PIECE);
    let carried = 0;
    let start = 0; // where the next text starts in the section
    let next = 0; // the next text
    for (let at = 0; at < entry.bytes; ) {
      const length = Math.min(TEXT_PIECE, entry.bytes - at);
      if (carried + length > buffer.length) {
        const bigger = Buffer.allocUnsafeSlow(carried + length);
        buffer.copy(bigger, 0, 0, carried);
        buffer = bigger;
      }
      sum.update(this.readInto(buffer.subarray(carried, carried + length), entry.offset + at));
      const base = at - carried; // section offset of buffer[0]
      at += length;
      while (next < ends.length && ends[next] <= at) {
        if (wanted(paths[next])) each(paths[next], buffer.toString('utf8', start - base, ends[next] - base), signatureOf(next));
        start = ends[next++];
      }
      carried = at - start;
      buffer.copyWithin(0, start - base, at - base);
      await new Promise((resolve) => setImmediate(resolve));
    }
    for (; next < ends.length; next++) if (wanted(paths[next])) each(paths[next], '', signatureOf(next)); // empty texts at the very end
    if (sum.digest() !== entry.sum) throw new CacheRejected('damaged (checksum of texts)');
  }

  close() {
    if (this.fd !== null) fs.closeSync(this.fd);
    this.fd = null;
  }
}

/**
 * A section of a saved share left on disk: `length` values of its type, read in pieces with a
 * descriptor of its own (the file may be replaced by a later save meanwhile). Every block a
 * read touches is checked against its saved checksum each time it is read: damage throws
 * CacheRejected, never wrong values.
 */
class SavedArray {
  constructor(file, identity, entry, sums) {
    this.fd = openSaved(file);
    const now = fs.fstatSync(this.fd);
    if (now.ino !== identity.ino || now.dev !== identity.dev) {
      this.close();
      throw new CacheRejected('replaced while it was being read');
    }
    this.Type = TYPES[entry.type];
    this.block = entry.block;
    this.entry = entry;
    this.sums = sums;
    this.length = entry.bytes / this.Type.BYTES_PER_ELEMENT;
  }

  /** Values [start, end) in an array of their own. */
  read(start, end) {
    const { block, Type } = this;
    const width = Type.BYTES_PER_ELEMENT;
    if (end <= start) return new Type(0);
    const first = Math.floor((start * width) / block);
    const from = first * block;
    const to = Math.min(Math.ceil((end * width) / block) * block, this.entry.bytes);
    const bytes = readFully(this.fd, Buffer.from(new ArrayBuffer(to - from)), this.entry.offset + from);
    for (let b = first; b * block < to; b++) {
      const piece = bytes.subarray(b * block - from, Math.min((b + 1) * block, to) - from);
      if ((parseInt(checksumOf(piece), 16) | 0) !== this.sums[b]) throw new CacheRejected(`damaged (a block of ${this.entry.name})`);
    }
    return new Type(bytes.buffer, start * width - from, end - start);
  }

  close() {
    if (this.fd !== null) fs.closeSync(this.fd);
    this.fd = null;
  }
}

module.exports = { saveShare, SavedShare, CacheRejected, FORMAT_VERSION };
