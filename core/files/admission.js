'use strict';
// Which files are searched: the one rule, in one place. A regular file (never a symbolic link,
// a FIFO or a device) inside the project, at most MAX_FILE_SIZE bytes; of a file with a NUL byte
// (binary data), only the whole lines read before it, as a search that reads 64 KiB at a time
// and stops at the first read that holds a NUL sees them. The
// walker applies what a stat can tell; the worker that reads a file applies the rest to the
// very descriptor it read, and the verdict goes back to the walker, which remembers it until
// the file changes.
const fs = require('fs');

const { decodeBytes, fsPath } = require('./names');

const MAX_FILE_SIZE = 16 << 20; // generated sources run to a few MiB; a larger file is rarely code

/** Verdicts, as small numbers so that a batch of them crosses threads as one typed array. */
const VERDICT = Object.freeze({ PENDING: 0, TEXT: 1, BINARY: 2, TOO_LARGE: 3, NOT_REGULAR: 4, UNREADABLE: 5, OUTSIDE: 6, TEXT_BEFORE_BINARY: 7 });

/**
 * What tells that a file changed since it was read: its size, modification and change times
 * and inode. The change time is there because the modification time can be put back (a file
 * rewritten to the same size, then touched back, is still seen as changed).
 */
const identityOf = (stat) => ({ size: stat.size, mtimeMs: stat.mtimeMs, ctimeMs: stat.ctimeMs, ino: stat.ino });
const sameIdentity = (a, b) => a.size === b.size && a.mtimeMs === b.mtimeMs && a.ctimeMs === b.ctimeMs && a.ino === b.ino;
const NO_IDENTITY = Object.freeze({ size: 0, mtimeMs: 0, ctimeMs: 0, ino: 0 });

/** Whether a file with `verdict` has text to search. */
const holdsText = (verdict) => verdict === VERDICT.TEXT || verdict === VERDICT.TEXT_BEFORE_BINARY;

const READ_SIZE = 64 << 10;

/** The verdict that a stat alone gives (too large, not a regular file), or null: read it. */
function verdictOfStat(stat) {
  if (!stat.isFile()) return VERDICT.NOT_REGULAR;
  if (stat.size > MAX_FILE_SIZE) return VERDICT.TOO_LARGE;
  return null;
}

/**
 * How many of `bytes` (holding its first NUL at `nul`) are searched: the whole lines read before
 * the read that brings the NUL. The reads are those of a buffer of READ_SIZE bytes: each fill
 * keeps the line not yet whole at the buffer's start and reads as much as the rest holds, again
 * while no line feed has come, the buffer growing to three times its size whenever it is full.
 */
function textBeforeBinary(bytes, nul) {
  let size = READ_SIZE;
  let taken = 0; // where the first line not yet whole begins
  let end = 0; // how far the reads have come
  for (;;) {
    const held = end - taken;
    if (held === size) size *= 3;
    end = Math.min(bytes.length, end + size - held);
    if (nul < end) return taken;
    const lastLineFeed = bytes.lastIndexOf(10, end - 1);
    if (lastLineFeed >= taken) taken = lastLineFeed + 1;
  }
}

/** The verdict on a file's bytes, and how many of them are text: { verdict, length }. */
function verdictOfContent(bytes) {
  if (bytes.length > MAX_FILE_SIZE) return { verdict: VERDICT.TOO_LARGE, length: 0 };
  const nul = bytes.indexOf(0);
  if (nul === -1) return { verdict: VERDICT.TEXT, length: bytes.length };
  const length = textBeforeBinary(bytes, nul);
  return { verdict: length === 0 ? VERDICT.BINARY : VERDICT.TEXT_BEFORE_BINARY, length };
}

// Whether the open descriptor `fd` is a file below `realRoot`: no directory on its way was a
// symbolic link out of the project. Where /proc is missing, the walker's own rule (it never
// descends into a link) is all there is.
function isInside(fd, realRoot) {
  let target;
  try {
    target = fs.readlinkSync(`/proc/self/fd/${fd}`);
  } catch {
    return true;
  }
  return target.startsWith(realRoot.endsWith('/') ? realRoot : `${realRoot}/`);
}

function readAll(fd, size) {
  const buffer = Buffer.allocUnsafe(Math.min(size, MAX_FILE_SIZE) + 1);
  let length = 0;
  while (length < buffer.length) {
    const n = fs.readSync(fd, buffer, length, buffer.length - length, null);
    if (n === 0) break;
    length += n;
  }
  return buffer.subarray(0, length);
}

// A file's text: its bytes as UTF-8, a byte-order mark (not text) left out. A byte that is not
// part of valid UTF-8 becomes a lone surrogate (see names.js), never U+FFFD: no character of a
// pattern matches it, as no character matches such a byte in ripgrep, while a real U+FFFD in
// the file stays one.
function textOf(bytes) {
  const text = decodeBytes(bytes);
  return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
}

// The text of a file that begins with a UTF-16 byte-order mark (little- or big-endian), or
// null: such a file is text, though its ASCII characters carry NUL bytes.
function utf16Text(bytes) {
  if (bytes.length < 2 || bytes.length % 2 !== 0) return null;
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return bytes.subarray(2).toString('utf16le');
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return Buffer.from(bytes.subarray(2)).swap16().toString('utf16le');
  return null;
}

/**
 * Reads the file `rel` of the project at `root` (whose real path is `realRoot`) when the rule
 * admits it: { verdict, text, size, mtimeMs, ctimeMs, ino }, with text when holdsText(verdict). The open
 * never follows a final symbolic link and never blocks (a FIFO is refused by its fstat).
 */
function readAdmitted(root, realRoot, rel) {
  const { O_RDONLY, O_NONBLOCK, O_NOFOLLOW } = fs.constants;
  let fd;
  try {
    fd = fs.openSync(fsPath(root, rel), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
  } catch (error) {
    return { verdict: error.code === 'ELOOP' ? VERDICT.NOT_REGULAR : VERDICT.UNREADABLE, ...NO_IDENTITY };
  }
  try {
    const stat = fs.fstatSync(fd);
    const identity = identityOf(stat);
    const byStat = verdictOfStat(stat);
    if (byStat !== null) return { verdict: byStat, ...identity };
    if (!isInside(fd, realRoot)) return { verdict: VERDICT.OUTSIDE, ...identity };
    const bytes = readAll(fd, stat.size);
    const wide = bytes.length <= MAX_FILE_SIZE ? utf16Text(bytes) : null;
    if (wide !== null && !wide.includes('\0')) return { verdict: VERDICT.TEXT, ...identity, text: wide };
    const { verdict, length } = verdictOfContent(bytes);
    return { verdict, ...identity, text: holdsText(verdict) ? textOf(bytes.subarray(0, length)) : undefined };
  } catch {
    return { verdict: VERDICT.UNREADABLE, ...NO_IDENTITY };
  } finally {
    fs.closeSync(fd);
  }
}

module.exports = { MAX_FILE_SIZE, VERDICT, holdsText, verdictOfStat, readAdmitted, identityOf, sameIdentity };
