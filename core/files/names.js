'use strict';
// Bytes as text when some of them may not be UTF-8: file names (which Linux lets be any bytes)
// and file contents. A byte that is not part of valid UTF-8 becomes a lone surrogate, U+DC80
// plus the byte (valid UTF-8 never decodes to one), so the text can be turned back into the
// very bytes: a file whose name is not UTF-8 is still found, opened and shown (its odd bytes
// shown as U+FFFD, which is what a lone surrogate becomes when written out as UTF-8).

// The length of the valid UTF-8 sequence at `i` of `bytes`, or 0.
function sequenceAt(bytes, i) {
  const lead = bytes[i];
  const continues = (k) => i + k < bytes.length && (bytes[i + k] & 0xc0) === 0x80;
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return continues(1) ? 2 : 0;
  if (lead >= 0xe0 && lead <= 0xef) {
    if (!continues(1) || !continues(2)) return 0;
    const second = bytes[i + 1];
    if ((lead === 0xe0 && second < 0xa0) || (lead === 0xed && second >= 0xa0)) return 0; // overlong, surrogate
    return 3;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    if (!continues(1) || !continues(2) || !continues(3)) return 0;
    const second = bytes[i + 1];
    if ((lead === 0xf0 && second < 0x90) || (lead === 0xf4 && second >= 0x90)) return 0; // overlong, past U+10FFFF
    return 4;
  }
  return 0;
}

/** `bytes` as UTF-8, each byte that is not part of valid UTF-8 a lone surrogate. */
function decodeBytes(bytes) {
  const text = bytes.toString('utf8');
  if (!text.includes('\uFFFD')) return text; // the common case: nothing to look at twice
  const parts = [];
  let start = 0; // where the run of valid bytes began
  for (let i = 0; i < bytes.length; ) {
    const length = sequenceAt(bytes, i);
    if (length > 0) {
      i += length;
      continue;
    }
    parts.push(bytes.toString('utf8', start, i), String.fromCharCode(0xdc00 + bytes[i]));
    i++;
    start = i;
  }
  parts.push(bytes.toString('utf8', start));
  return parts.join('');
}

const LONE_BYTE = /[\uDC80-\uDCFF]/;

/** Whether `text` may stand for bytes that are not UTF-8 (encodeText then gives them back). */
const holdsLoneBytes = (text) => LONE_BYTE.test(text);

/** The bytes that decodeBytes made `text` of. */
function encodeText(text) {
  const parts = [];
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0xdc80 || unit > 0xdcff) continue;
    // A low surrogate after a high one is half of a pair, not a byte.
    if (i > 0 && text.charCodeAt(i - 1) >= 0xd800 && text.charCodeAt(i - 1) <= 0xdbff) continue;
    parts.push(Buffer.from(text.slice(start, i), 'utf8'), Buffer.from([unit - 0xdc00]));
    start = i + 1;
  }
  parts.push(Buffer.from(text.slice(start), 'utf8'));
  return Buffer.concat(parts);
}

/** `text` as the bytes it stands for: UTF-8, with each lone surrogate as its byte. */
const textBytes = (text) => (holdsLoneBytes(text) ? encodeText(text) : Buffer.from(text, 'utf8'));

/**
 * The path to give the file system for `rel` (a relative path as decodeBytes made it) under
 * `root`: a string, or the bytes when the name holds some that are not UTF-8.
 */
function fsPath(root, rel) {
  // `rel` is made of names a directory listed (never "." or ".."): nothing to normalise.
  const joined = rel === '' ? root : root.endsWith('/') ? root + rel : `${root}/${rel}`;
  return holdsLoneBytes(rel) ? encodeText(joined) : joined;
}

module.exports = { decodeBytes, encodeText, holdsLoneBytes, textBytes, fsPath };
