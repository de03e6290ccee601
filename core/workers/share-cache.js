'use strict';
// A share's state saved across restarts: the stat and verdict of every file it was given, the
// text of those it holds, and its ranking index. One file per share, written under a temporary
// name and renamed into place; read back only when its format version, its share, its root and
// its checksum all agree, so that a damaged or foreign file is rebuilt, never trusted.
//
// Layout: the sections one after the other, then the header (JSON: version, share, root,
// counts, and each section's place), its length (4 bytes), the checksum of everything before it
// (40 characters), and the magic "NUVRAIX\n".
const crypto = require('crypto');
const fs = require('fs');
const zlib = require('zlib');

const { RankIndex } = require('../rank/rank-index');

const FORMAT_VERSION = 1;
const MAGIC = Buffer.from('NUVRAIX\n');
const CHECKSUM_LENGTH = 40;
const TRAILER = 4 + CHECKSUM_LENGTH + MAGIC.length;

/** Why a cache file was not used. */
class CacheRejected extends Error {}

// A running checksum: CRC-32 where zlib has it (fast), else SHA-1.
function checksummer() {
  if (typeof zlib.crc32 === 'function') {
    let crc = 0;
    return { update: (bytes) => (crc = zlib.crc32(bytes, crc)), digest: () => `crc32:${crc.toString(16).padStart(8, '0')}`.padEnd(CHECKSUM_LENGTH) };
  }
  const hash = crypto.createHash('sha1');
  return { update: (bytes) => hash.update(bytes), digest: () => hash.digest('hex') };
}

// Writes sections to `fd`, each 8-byte aligned, keeping their places and the checksum.
class SectionWriter {
  constructor(fd) {
    this.fd = fd;
    this.offset = 0;
    this.sum = checksummer();
    this.sections = {};
  }

  bytes(buffer) {
    this.sum.update(buffer);
    let done = 0;
    while (done < buffer.length) done += fs.writeSync(this.fd, buffer, done, buffer.length - done);
    this.offset += buffer.length;
  }

  align() {
    const pad = (8 - (this.offset % 8)) % 8;
    if (pad > 0) this.bytes(Buffer.alloc(pad));
  }

  array(name, typed) {
    this.align();
    this.sections[name] = { type: typed.constructor.name, offset: this.offset, length: typed.length };
    this.bytes(Buffer.from(typed.buffer, typed.byteOffset, typed.byteLength));
  }

  json(name, value) {
    this.align();
    const buffer = Buffer.from(JSON.stringify(value));
    this.sections[name] = { type: 'json', offset: this.offset, length: buffer.length };
    this.bytes(buffer);
  }

  // Texts as UTF-8, one after the other; their ends in a section of their own.
  texts(name, texts) {
    this.align();
    const start = this.offset;
    const ends = new Float64Array(texts.length);
    texts.forEach((text, i) => {
      this.bytes(Buffer.from(text, 'utf8'));
      ends[i] = this.offset - start;
    });
    this.sections[name] = { type: 'texts', offset: start, length: this.offset - start };
    this.array(`${name}.ends`, ends);
  }
}

/**
 * Saves a share's state to `file` atomically: `header` ({ share, shares, root }), `known`
 * (path -> { verdict, size, mtimeMs, ino }), `texts` (path -> text) and `index` (a RankIndex,
 * or null). Returns the bytes written.
 */
function saveShare(file, header, known, texts, index) {
  const temporary = `${file}.${process.pid}.${Math.random().toString(36).slice(2)}.tmp`;
  const fd = fs.openSync(temporary, fs.constants.O_WRONLY | fs.constants.O_CREAT | fs.constants.O_EXCL, 0o600);
  try {
    const out = new SectionWriter(fd);
    const paths = [...known.keys()];
    out.json('paths', paths);
    out.array('verdicts', Uint8Array.from(paths, (rel) => known.get(rel).verdict));
    out.array('sizes', Float64Array.from(paths, (rel) => known.get(rel).size));
    out.array('mtimes', Float64Array.from(paths, (rel) => known.get(rel).mtimeMs));
    out.array('inos', Float64Array.from(paths, (rel) => known.get(rel).ino));
    const textPaths = [...texts.keys()];
    out.json('textPaths', textPaths);
    out.texts('texts', textPaths.map((rel) => texts.get(rel)));
    if (index !== null) {
      const snapshot = index.snapshot();
      for (const name of ['df', 'chunkFile', 'chunkStart', 'chunkEnd', 'chunkKind', 'lengths', 'offsets', 'postChunk', 'postTf']) out.array(name, snapshot[name]);
      out.texts('terms', [snapshot.terms.join('\n')]);
      out.texts('names', [snapshot.names.join('\n')]);
      out.texts('squashed', [snapshot.squashed.join('\n')]);
      out.json('indexPaths', snapshot.paths);
    }
    const head = Buffer.from(JSON.stringify({ version: FORMAT_VERSION, ...header, index: index !== null, sections: out.sections }));
    out.bytes(head);
    const length = Buffer.alloc(4);
    length.writeUInt32LE(head.length);
    out.bytes(length);
    const trailer = Buffer.concat([Buffer.from(out.sum.digest()), MAGIC]);
    let done = 0;
    while (done < trailer.length) done += fs.writeSync(fd, trailer, done, trailer.length - done);
    fs.fsyncSync(fd);
    fs.closeSync(fd);
    fs.renameSync(temporary, file);
    return out.offset + trailer.length;
  } catch (error) {
    try {
      fs.closeSync(fd);
    } catch {}
    fs.rmSync(temporary, { force: true });
    throw error;
  }
}

const TYPES = { Uint8Array, Int32Array, Float64Array };

/**
 * The state saved in `file` for `expected` ({ share, shares, root }): { known, texts, index }.
 * Throws CacheRejected, saying why, when the file is missing, damaged or not for this share.
 */
function loadShare(file, expected) {
  let data;
  try {
    data = fs.readFileSync(file);
  } catch (error) {
    throw new CacheRejected(error.code === 'ENOENT' ? 'none saved yet' : `unreadable: ${error.message}`);
  }
  if (data.length < TRAILER || !data.subarray(data.length - MAGIC.length).equals(MAGIC)) throw new CacheRejected('not a cache file, or cut short');
  const headLength = data.readUInt32LE(data.length - TRAILER);
  const headStart = data.length - TRAILER - headLength;
  if (headStart < 0) throw new CacheRejected('damaged (header)');
  const sum = checksummer();
  sum.update(data.subarray(0, data.length - CHECKSUM_LENGTH - MAGIC.length));
  const stored = data.subarray(data.length - CHECKSUM_LENGTH - MAGIC.length, data.length - MAGIC.length).toString();
  if (stored !== sum.digest()) throw new CacheRejected('damaged (checksum)');
  const header = JSON.parse(data.subarray(headStart, headStart + headLength).toString());
  if (header.version !== FORMAT_VERSION) throw new CacheRejected(`format version ${header.version}, not ${FORMAT_VERSION}`);
  for (const key of ['share', 'shares', 'root']) {
    if (header[key] !== expected[key]) throw new CacheRejected(`saved for ${key} ${header[key]}, not ${expected[key]}`);
  }
  const section = (name) => {
    const { type, offset, length } = header.sections[name];
    if (type === 'json') return JSON.parse(data.subarray(offset, offset + length).toString());
    const Type = TYPES[type];
    // A copy, so that the file's buffer can go once it is read.
    return new Type(data.buffer.slice(data.byteOffset + offset, data.byteOffset + offset + length * Type.BYTES_PER_ELEMENT));
  };
  const textsOf = (name) => {
    const { offset } = header.sections[name];
    const ends = section(`${name}.ends`);
    const texts = new Array(ends.length);
    for (let i = 0, start = 0; i < ends.length; start = ends[i++]) texts[i] = data.toString('utf8', offset + start, offset + ends[i]);
    return texts;
  };
  const paths = section('paths');
  const verdicts = section('verdicts');
  const sizes = section('sizes');
  const mtimes = section('mtimes');
  const inos = section('inos');
  const known = new Map(paths.map((rel, i) => [rel, { verdict: verdicts[i], size: sizes[i], mtimeMs: mtimes[i], ino: inos[i] }]));
  const textList = textsOf('texts');
  const texts = new Map(section('textPaths').map((rel, i) => [rel, textList[i]]));
  let index = null;
  if (header.index) {
    const lines = (name) => {
      const [joined] = textsOf(name);
      return joined === '' ? [] : joined.split('\n');
    };
    const snapshot = { terms: lines('terms'), names: lines('names'), squashed: lines('squashed'), paths: section('indexPaths') };
    for (const name of ['df', 'chunkFile', 'chunkStart', 'chunkEnd', 'chunkKind', 'lengths', 'offsets', 'postChunk', 'postTf']) snapshot[name] = section(name);
    // An empty name is an empty line: the lists keep their lengths.
    snapshot.names.length = snapshot.chunkFile.length;
    snapshot.squashed.length = snapshot.chunkFile.length;
    snapshot.names = Array.from(snapshot.names, (name) => name ?? '');
    snapshot.squashed = Array.from(snapshot.squashed, (name) => name ?? '');
    index = RankIndex.restore(snapshot);
  }
  return { known, texts, index };
}

module.exports = { saveShare, loadShare, CacheRejected, FORMAT_VERSION };
