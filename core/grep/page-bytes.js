'use strict';
// The bytes of one page of grep results, written as each piece is rendered. A page's text is
// made of many small pieces (one per match); kept as strings until the page is sent, they all
// outlive the young generation and are copied again when the page crosses to the main thread.
// Written out at once, each piece dies young, and the page crosses as one transferred buffer
// that the main thread sends unchanged.
const { encodeText, holdsLoneBytes } = require('../files/names');

// ASCII pieces held as one string before they are written: a write costs far more than joining.
const PENDING = 1 << 14;

class PageBytes {
  constructor(capacity = 1 << 16) {
    // Not from Node's shared pool: the buffer is transferred, which detaches it.
    this.buffer = Buffer.allocUnsafeSlow(capacity);
    this.length = 0; // bytes written, the pending ones included
    this.pending = ''; // ASCII pieces not written yet, the last of the bytes
  }

  /** Appends `text`, which holds only ASCII: one byte a character. */
  writeAscii(text) {
    if (text.length >= PENDING) {
      // A long piece (a long line) goes straight in: joined to the pending ones, it would be
      // copied once more.
      this.flush();
      this.reserve(text.length);
      this.length += this.buffer.write(text, this.length, 'latin1');
      return;
    }
    this.pending += text;
    this.length += text.length;
    if (this.pending.length >= PENDING) this.flush();
  }

  flush() {
    if (this.pending === '') return;
    const start = this.length - this.pending.length;
    this.length = start;
    this.reserve(this.pending.length);
    this.length += this.buffer.write(this.pending, start, 'latin1');
    this.pending = '';
  }

  /** Appends the bytes of `view` (a Uint8Array). */
  writeBytes(view) {
    this.flush();
    this.reserve(view.length);
    this.buffer.set(view, this.length);
    this.length += view.length;
  }

  /** Appends `text` as UTF-8 (its lone surrogates as the bytes they stand for). */
  write(text) {
    this.flush();
    // Three bytes per UTF-16 unit at most; a long piece is measured, not to hold three times
    // its size.
    this.reserve(text.length >= PENDING ? Buffer.byteLength(text, 'utf8') : text.length * 3);
    const start = this.length;
    this.length += this.buffer.write(text, start, 'utf8');
    // A piece that took one byte per unit is ASCII; only one past ASCII may hold a lone
    // surrogate (a byte of a file that is not UTF-8), which was written as U+FFFD and is
    // written again as its byte.
    if (this.length - start > text.length && holdsLoneBytes(text)) {
      const bytes = encodeText(text);
      bytes.copy(this.buffer, start);
      this.length = start + bytes.length;
    }
  }

  /** Makes room for `more` bytes. */
  reserve(more) {
    if (this.length + more <= this.buffer.length) return;
    const grown = Buffer.allocUnsafeSlow(Math.max(this.buffer.length * 2, this.length + more));
    this.buffer.copy(grown, 0, 0, this.length);
    this.buffer = grown;
  }

  /** The bytes written, as a view of a buffer of their own (to be transferred). */
  bytes() {
    this.flush();
    return new Uint8Array(this.buffer.buffer, this.buffer.byteOffset, this.length);
  }
}

module.exports = { PageBytes };
