'use strict';
// Counted repetition of one character, written out. V8 runs "[A-Z]{4,}_[0-9]+" three to four
// times slower than the same expression written "[A-Z][A-Z][A-Z][A-Z]+_[0-9]+", and
// "[0-9a-f]{8}" seven times slower than eight classes in a row: a counted loop gets none of
// the fast paths that a plain sequence gets. Both forms match the same text and prefer the
// same match, so a small count of a piece that stands for one character is spelled out.

const MAX_COPIES = 64; // pieces one count may be written out into
const MAX_WRITTEN = 1024; // characters the copies of one count may take

// Escapes that stand for exactly one character (or one of a class of them).
const ONE_CHARACTER_ESCAPES = new Set([...'dDwWsStnrfv\\^$.|?*+()[]{}/-']);

// The index just past the piece that starts at `i` when it stands for one character, else -1:
// a character, ".", an escape of one character, or a bracketed class.
function characterEnd(source, i) {
  const c = source[i];
  if (c === '\\') {
    const kind = source[i + 1];
    if (ONE_CHARACTER_ESCAPES.has(kind)) return i + 2;
    if (kind === 'x' && /^[0-9A-Fa-f]{2}$/.test(source.slice(i + 2, i + 4))) return i + 4;
    if (kind === 'u' && /^[0-9A-Fa-f]{4}$/.test(source.slice(i + 2, i + 6))) return i + 6;
    return -1;
  }
  if (c === '[') {
    // "[]" and "[^]" are no classes of one character to write out.
    for (let j = i + 1; j < source.length; j++) {
      if (source[j] === '\\') j++;
      else if (source[j] === ']') return j > i + 1 && source.slice(i, j + 1) !== '[^]' ? j + 1 : -1;
    }
    return -1;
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
  if (source[i] === '[') return source.length; // an unclosed class: the rest is left as it is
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
  const counted = /\{(\d+)(,(\d*))?\}(\??)/y; // a count where the last piece ends
  let out = '';
  for (let i = 0; i < source.length; ) {
    const end = pieceEnd(source, i);
    counted.lastIndex = end;
    const count = characterEnd(source, i) === -1 ? null : counted.exec(source);
    if (count === null) {
      out += source.slice(i, end);
      i = end;
      continue;
    }
    const piece = source.slice(i, end);
    const least = Number(count[1]);
    const most = count[2] === undefined ? least : count[3] === '' ? Infinity : Number(count[3]);
    const lazy = count[4] === '?';
    const written = most === Infinity ? least : most;
    // A count followed by another quantifier is an error, left for the engine to report.
    const after = source[end + count[0].length];
    const quantified = after !== undefined && '*+?{'.includes(after);
    if (least === 0 || least > most || quantified || written > MAX_COPIES || written * (piece.length + 5) > MAX_WRITTEN) {
      out += source.slice(i, end + count[0].length);
    } else if (most === Infinity) {
      out += copies(piece, least - 1) + piece + (lazy ? '+?' : '+');
    } else {
      out += copies(piece, least) + optional(piece, most - least, lazy);
    }
    i = end + count[0].length;
  }
  return out;
}

module.exports = { unrollCounts };
