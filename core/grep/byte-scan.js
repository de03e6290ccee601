'use strict';
// A text's bytes in WebAssembly memory, scanned with vector instructions (byte-scan.wat): where
// a sieve first matches, sixteen places at a time, and how many line feeds lie between two
// offsets. V8's engine tries a sieve such as "[A-Z][A-Z][A-Z][A-Z]_[0-9]" at every place it
// cannot skip, and counting lines takes a call per line; over a large tree both are most of a
// search with many matching lines. Only ASCII text is copied here (one byte a character), so
// that an offset into the bytes is an offset into the text and each class's table of 128
// characters says exactly what the expression says.
const fs = require('node:fs');
const path = require('node:path');

// The memory's parts (see byte-scan.wat).
const TABLES = 1024; // the run's tables of 256 bytes
const PATH = 1 << 14; // the path of the file whose matches are written
const MAX_PATH = 1 << 12;
const OUT = PATH + MAX_PATH; // the matches written, until they are taken
const OUT_SIZE = 1 << 18;
const TEXT = OUT + OUT_SIZE; // the text
const MAX_RUN = (PATH - TABLES) >> 8; // classes of a run that the tables hold
const PAGE = 1 << 16;

let compiled = null; // the module, compiled once for each thread that scans

// Characters of source code from the most frequent on, roughly: of two pieces of one
// character, the scan tests the rarer first.
const COMMON = ' e_tirnsaolcd\t\nfpu(),;m*h=-gx.>0b1yvwk/2"&4';
const rarity = (c) => (COMMON.includes(c) ? COMMON.indexOf(c) : COMMON.length);

/**
 * A run of one-character pieces (the sources of a sieve's pieces, see literals.js, read with
 * `flags`; or the characters of a literal, escaped) as the scan reads it: { count, tables,
 * nibbles, k1, k2 }, a table of 256 bytes for each piece (1 for the ASCII characters the piece
 * matches, alone); the two pieces tested first are the two that hold the fewest printable
 * characters (the rarer one of those that hold one), and their nibble tables. A run longer
 * than the tables hold keeps its first pieces: every match of the whole starts with a match
 * of them. Null when a piece cannot be read alone.
 */
function runOf(pieces, flags = '') {
  const count = Math.min(pieces.length, MAX_RUN);
  if (count === 0) return null;
  const tables = new Uint8Array(count * 256);
  const sizes = [];
  for (let j = 0; j < count; j++) {
    let piece;
    try {
      piece = new RegExp(`^(?:${pieces[j]})$`, flags.replace('g', ''));
    } catch {
      return null;
    }
    let size = 0;
    let only = '';
    for (let c = 0; c < 128; c++) {
      if (!piece.test(String.fromCharCode(c))) continue;
      tables[j * 256 + c] = 1;
      if (c >= 32 && c < 127) size++;
      only = String.fromCharCode(c);
    }
    sizes.push({ j, size, rare: size === 1 ? rarity(only) : 0 });
  }
  sizes.sort((a, b) => a.size - b.size || b.rare - a.rare || a.j - b.j);
  // A run of one piece tests it twice.
  const [k1, k2] = [sizes[0].j, (sizes[1] ?? sizes[0]).j];
  const nibbles = new Uint8Array(64);
  [k1, k2].forEach((k, t) => {
    for (let c = 0; c < 128; c++) if (tables[k * 256 + c]) nibbles[32 * t + (c & 15)] |= 1 << (c >> 4);
    for (let high = 0; high < 8; high++) nibbles[32 * t + 16 + high] = 1 << high;
  });
  return { count, tables, nibbles, k1, k2 };
}

/**
 * The scanning memory of this thread: load() copies one text into it, and findRun(),
 * lineFeeds() and writeMatch() read the text loaded last. One text at a time: a search's scan
 * of a file runs to its page's end without yielding, so no other text is loaded meanwhile.
 */
class ByteScan {
  constructor() {
    compiled ??= new WebAssembly.Module(fs.readFileSync(path.join(__dirname, 'byte-scan.wasm')));
    const { exports } = new WebAssembly.Instance(compiled, {});
    this.memory = exports.memory;
    this.findRunAt = exports.findRun;
    this.lineFeedsIn = exports.lineFeeds;
    this.writeMatchAt = exports.writeMatch;
    this.heap = Buffer.from(this.memory.buffer);
    this.run = null; // the run whose tables the memory holds
    this.length = 0;
    this.pathLength = 0;
    this.written = 0; // bytes of matches written from OUT, not taken yet
  }

  /** Copies `text` (ASCII only) into the memory. */
  load(text) {
    // Room for the text and the sixteen bytes a vector read may reach past a place.
    const needed = TEXT + text.length + 64;
    if (needed > this.heap.length) {
      this.memory.grow(Math.ceil((needed - this.heap.length) / PAGE));
      this.heap = Buffer.from(this.memory.buffer);
    }
    this.heap.write(text, TEXT, 'latin1');
    this.length = text.length;
  }

  /** The first offset at or after `from` where `run` (runOf) matches in the text, or -1. */
  findRun(run, from) {
    if (this.run !== run) {
      this.heap.set(run.nibbles, 0);
      this.heap.set(run.tables, TABLES);
      this.run = run;
    }
    const at = this.findRunAt(TEXT + from, TEXT + this.length, run.count, run.k1, run.k2);
    return at === -1 ? -1 : at - TEXT;
  }

  /** How many line feeds the text holds in [from, to). */
  lineFeeds(from, to) {
    return this.lineFeedsIn(TEXT + from, TEXT + to);
  }

  /**
   * Names the file whose matches writeMatch() writes by `path` (ASCII only), and drops matches
   * written and not taken (a file's scan that failed halfway); false when the path is longer
   * than the memory holds.
   */
  setPath(path) {
    this.written = 0;
    if (path.length > MAX_PATH) return false;
    this.heap.write(path, PATH, 'latin1');
    this.pathLength = path.length;
    return true;
  }

  /**
   * Writes the match line "path:line:column: text" of the text's line [start, end) (a
   * carriage return at its end left out) and its line feed after the matches written; false,
   * writing nothing, when they leave no room for it (take them, and try again) or when it
   * would not fit even alone.
   */
  writeMatch(line, column, start, end) {
    // The path, two numbers of ten digits at most, the two ":" and ": ", the line feed.
    if (this.written + this.pathLength + 25 + (end - start) > OUT_SIZE) return false;
    this.written = this.writeMatchAt(OUT + this.written, this.pathLength, line, column, TEXT + start, TEXT + end) - OUT;
    return true;
  }

  /** The matches written since the last take, as a view of this memory valid until the next write. */
  takeMatches() {
    const view = this.heap.subarray(OUT, OUT + this.written);
    this.written = 0;
    return view;
  }
}

/** The run of a literal string's characters. */
const literalRun = (literal) => runOf([...literal].map((c) => c.replace(/[\\^$.*+?()[\]{}|/-]/g, '\\$&')));

module.exports = { ByteScan, literalRun, runOf, MAX_RUN };
