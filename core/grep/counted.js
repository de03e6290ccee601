'use strict';
// Counted repetition of one character, written out. V8 runs "[A-Z]{4,}_[0-9]+" three to four
// times slower than the same expression written "[A-Z][A-Z][A-Z][A-Z]+_[0-9]+", and
// "[0-9a-f]{8}" seven times slower than eight classes in a row: a counted loop gets none of
// the fast paths that a plain sequence gets. Both forms match the same text and prefer the
// same match, so a small count of a piece that stands for one character is spelled out.

const { CLASS_ESCAPES, LITERAL_ESCAPES, readCount, skipBracketed } = require('./literals');

const MAX_COPIES = 64; // pieces one count may be written out into
const MAX_WRITTEN = 1024; // characters the copies of one count may take

// Escapes of a control character: one character, like the literal and class escapes.
const CONTROL_ESCAPES = new Set([...'tnrfv']);

// The index just past the piece that starts at `i` when it stands for one character, else -1:
// a character, ".", an escape of one character, or a bracketed class.
function characterEnd(source, i) {
  const c = source[i];
  if (c === '\\') {
    const kind = source[i + 1];
    if (LITERAL_ESCAPES.has(kind) || CLASS_ESCAPES.has(kind) || CONTROL_ESCAPES.has(kind)) return i + 2;
    if (kind === 'x' && /^[0-9A-Fa-f]{2}$/.test(source.slice(i + 2, i + 4))) return i + 4;
    if (kind === 'u' && /^[0-9A-Fa-f]{4}$/.test(source.slice(i + 2, i + 6))) return i + 6;
    return -1;
  }
  if (c === '[') {
    // "[]" and "[^]" are no classes of one character to write out. An unclosed class runs to
    // the end, where no count follows it.
    return source.startsWith('[]', i) || source.startsWith('[^]', i) ? -1 : skipBracketed(source, i);
  }
  // A brace read as itself is left alone: written twice, it could start a count.
  return '^$|(){}'.includes(c) ? -1 : i + 1;
}

// The index just past the piece that starts at `i`, whatever it stands for: a whole escape, a
// whole class, or the opening of a group ("(", "(?:", "(?<=", "(?<name>").
function pieceEnd(source, i) {
  const end = characterEnd(source, i);
  if (end !== -1) return end;
  if (source[i] === '\\') return Math.min(i + 2, source.length);
  if (source[i] === '[') return source.length; // "[]" or "[^]": the rest is left as it is
  if (source.startsWith('(?<', i) && source[i + 3] !== '=' && source[i + 3] !== '!') return source.indexOf('>', i) + 1 || source.length;
  if (source.startsWith('(?', i)) return i + (source[i + 2] === '<' ? 4 : 3);
  return i + 1;
}

// `piece` written `count` times.
const copies = (piece, count) => piece.repeat(count);

// `piece` taken up to `count` more times, the most first (or the fewest, `lazy`): each try
// nested in the one before, so that no count is tried twice.
function optional(piece, count, lazy) {
  let written = '';
  for (let k = 0; k < count; k++) written = `(?:${piece}${written})?${lazy ? '?' : ''}`;
  return written;
}

/**
 * `source` (JavaScript's syntax, without the Unicode flag) with each "{n}", "{n,}" and "{n,m}"
 * of a piece that stands for one character written out as copies of the piece, when they stay
 * small; the expression matches the same text and prefers the same matches.
 */
function unrollCounts(source) {
  let out = '';
  for (let i = 0; i < source.length; ) {
    const end = pieceEnd(source, i);
    const count = characterEnd(source, i) === -1 ? null : readCount(source, end);
    if (count === null) {
      out += source.slice(i, end);
      i = end;
      continue;
    }
    const { least, most } = count;
    const lazy = source[end + count.length] === '?';
    const next = end + count.length + (lazy ? 1 : 0);
    const piece = source.slice(i, end);
    const written = most === Infinity ? least : most;
    // A count followed by another quantifier is an error, left for the engine to report.
    const quantified = next < source.length && '*+?{'.includes(source[next]);
    if (least === 0 || least > most || quantified || written > MAX_COPIES || written * (piece.length + 5) > MAX_WRITTEN) {
      out += source.slice(i, next);
    } else if (most === Infinity) {
      out += copies(piece, least - 1) + piece + (lazy ? '+?' : '+');
    } else {
      out += copies(piece, least) + optional(piece, most - least, lazy);
    }
    i = next;
  }
  return out;
}

module.exports = { unrollCounts };
