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

const TEXT = 1 << 14; // where the text starts in the memory, after the tables
const TABLES = 1024; // where the run's tables of 256 bytes start
const MAX_RUN = (TEXT - TABLES) >> 8; // classes of a run that the tables hold
const PAGE = 1 << 16;

let compiled = null; // the module, compiled once for each thread that scans

/**
 * A sieve (a global expression that is a run of one-character pieces, see literals.js) as the
 * scan reads it: { count, tables, nibbles, k1, k2 }, a table of 256 bytes for each piece (1 for
 * the ASCII characters the piece matches, alone, with the sieve's flags); the two pieces tested
 * first are the two that hold the fewest printable characters, and their nibble tables. A run
 * longer than the tables hold keeps its first pieces: every match of the whole starts with a
 * match of them. Null when a piece cannot be read alone.
 */
function runOf(sieve, pieces) {
  const count = Math.min(pieces.length, MAX_RUN);
  const tables = new Uint8Array(count * 256);
  const sizes = [];
  for (let j = 0; j < count; j++) {
    let piece;
    try {
      piece = new RegExp(`^(?:${pieces[j]})$`, sieve.flags.replace('g', ''));
    } catch {
      return null;
    }
    let size = 0;
    for (let c = 0; c < 128; c++) {
      if (!piece.test(String.fromCharCode(c))) continue;
      tables[j * 256 + c] = 1;
      if (c >= 32 && c < 127) size++;
    }
    sizes.push({ j, size });
  }
  sizes.sort((a, b) => a.size - b.size || a.j - b.j);
  const [k1, k2] = [sizes[0].j, sizes[1].j];
  const nibbles = new Uint8Array(64);
  [k1, k2].forEach((k, t) => {
    for (let c = 0; c < 128; c++) if (tables[k * 256 + c]) nibbles[32 * t + (c & 15)] |= 1 << (c >> 4);
    for (let high = 0; high < 8; high++) nibbles[32 * t + 16 + high] = 1 << high;
  });
  return { count, tables, nibbles, k1, k2 };
}

/**
 * The scanning memory of this thread: load() copies one text into it, and findRun() and
 * lineFeeds() read the text loaded last. One text at a time: a search's scan of a file runs
 * to its page's end without yielding, so no other text is loaded meanwhile.
 */
class ByteScan {
  constructor() {
    compiled ??= new WebAssembly.Module(fs.readFileSync(path.join(__dirname, 'byte-scan.wasm')));
    const { exports } = new WebAssembly.Instance(compiled, {});
    this.memory = exports.memory;
    this.findRunAt = exports.findRun;
    this.lineFeedsIn = exports.lineFeeds;
    this.heap = Buffer.from(this.memory.buffer);
    this.run = null; // the run whose tables the memory holds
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
}

module.exports = { ByteScan, runOf, MAX_RUN };
