'use strict';
// The literal text a pattern cannot match without: a file that holds none of it is passed over
// before the regular expression runs on it (a substring search is far cheaper than the engine).
// Conservative by construction: when in doubt about a piece of the pattern, it contributes
// nothing, and a pattern without a dependable literal gets no filter at all.

const MIN_LITERAL = 3; // shorter literals are in nearly every file
const METACHARACTERS = new Set([...'\\^$.|?*+()[]{}']);
// Escapes that stand for one literal character.
const LITERAL_ESCAPES = new Set([...'\\^$.|?*+()[]{}/-']);

// The index just past the group or class that opens at `i` (parentheses nest; brackets do
// not, but hold escapes).
function skipBracketed(source, i) {
  if (source[i] === '[') {
    for (let j = i + 1; j < source.length; j++) {
      if (source[j] === '\\') j++;
      else if (source[j] === ']' && j > i + 1) return j + 1;
    }
    return source.length;
  }
  let depth = 0;
  for (let j = i; j < source.length; j++) {
    if (source[j] === '\\') j++;
    else if (source[j] === '[') j = skipBracketed(source, j) - 1;
    else if (source[j] === '(') depth++;
    else if (source[j] === ')' && --depth === 0) return j + 1;
  }
  return source.length;
}

// The index just past the escape that starts at `i`: "\\x41", "\\u{1F600}", "\\p{L}", "\\k<name>",
// "\\12" and the like are one piece, never literal digits or letters.
function escapeEnd(source, i) {
  const kind = source[i + 1];
  const closing = (open, close) => (source[i + 2] === open ? Math.max(source.indexOf(close, i + 2), i + 2) + 1 : i + 3);
  if (kind === 'x') return source[i + 2] === '{' ? closing('{', '}') : i + 4;
  if (kind === 'u') return source[i + 2] === '{' ? closing('{', '}') : i + 6;
  if (kind === 'p' || kind === 'P') return closing('{', '}');
  if (kind === 'k') return closing('<', '>');
  if (kind === 'c') return i + 3;
  if (kind >= '0' && kind <= '9') {
    let j = i + 1;
    while (source[j] >= '0' && source[j] <= '9') j++;
    return j;
  }
  return i + 2;
}

// The top-level alternatives of `source`, or null when its parentheses do not balance.
function branches(source) {
  const parts = [];
  let start = 0;
  for (let i = 0; i < source.length; i++) {
    if (source[i] === '\\') i++;
    else if (source[i] === '[' || source[i] === '(') i = skipBracketed(source, i) - 1;
    else if (source[i] === '|') {
      parts.push(source.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(source.slice(start));
  return parts;
}

// Whether the quantifier at `i` allows zero repetitions ("*", "?", "{0", "{,").
const allowsNone = (source, i) => source[i] === '*' || source[i] === '?' || /^\{0*(?:,|\})/.test(source.slice(i)) || source.startsWith('{,', i);
const isQuantifier = (source, i) => source[i] === '*' || source[i] === '+' || source[i] === '?' || (source[i] === '{' && /^\{\d*,?\d*\}/.test(source.slice(i)));

// The runs of characters that every match of the branch `source` holds, each in one piece.
function requiredRuns(source) {
  const runs = [];
  let run = '';
  const end = () => {
    if (run.length > 0) runs.push(run);
    run = '';
  };
  for (let i = 0; i < source.length; ) {
    let char = null;
    let next = i + 1;
    if (source[i] === '\\') {
      if (LITERAL_ESCAPES.has(source[i + 1])) char = source[i + 1];
      next = escapeEnd(source, i);
    } else if (source[i] === '[' || source[i] === '(') {
      next = skipBracketed(source, i);
    } else if (!METACHARACTERS.has(source[i])) {
      char = source[i];
    }
    if (isQuantifier(source, next)) {
      // A repeated piece: required once unless it may be absent; what follows is not adjacent.
      if (char !== null && !allowsNone(source, next)) run += char;
      end();
      next += source[next] === '{' ? source.indexOf('}', next) - next + 1 : 1;
      if (source[next] === '?') next++; // a lazy quantifier
    } else if (char !== null) {
      run += char;
    } else {
      end();
    }
    i = next;
  }
  end();
  return runs;
}

/**
 * What every matching line holds, for each top-level alternative of an expression (`source` in
 * JavaScript's syntax, or a literal string with `fixedString`): the runs of literal text it
 * cannot match without ({ ignoreCase, branches: [[run, ...], ...] }), or null when some
 * alternative promises none. A line holds all the runs of at least one branch; with
 * ignoreCase, in some case.
 */
function literalRuns({ source, fixedString, ignoreCase }) {
  if (fixedString) return source.includes('\n') || source.length === 0 ? null : { ignoreCase: false, branches: [[source]] };
  const branchRuns = branches(source).map(requiredRuns);
  return branchRuns.some((runs) => runs.length === 0) ? null : { ignoreCase, branches: branchRuns };
}

/**
 * The literals of which a line matching the expression holds at least one (see literalRuns),
 * or null when it promises none worth looking for (case-insensitive expressions included).
 */
function requiredLiterals(literals) {
  const found = literalRuns(literals);
  if (found === null || found.ignoreCase) return null;
  const longest = found.branches.map((runs) => runs.reduce((best, run) => (run.length > best.length ? run : best), ''));
  // A character past ASCII is rare enough in code to look for alone.
  return longest.every((literal) => literal.length >= MIN_LITERAL || /[^\x00-\x7f]/.test(literal)) ? longest : null;
}

/**
 * The count "{n}", "{n,}" or "{n,m}" at `i` of `source`: { least, most (Infinity for "{n,}"),
 * length (of its text) }, or null when none is there ("{,m}" reads as braces).
 */
function readCount(source, i) {
  const count = /\{(\d+)(,(\d*))?\}/y;
  count.lastIndex = i;
  const found = count.exec(source);
  if (found === null) return null;
  const least = Number(found[1]);
  const most = found[2] === undefined ? least : found[3] === '' ? Infinity : Number(found[3]);
  return { least, most, length: found[0].length };
}

// How often the quantifier at `i` repeats its piece at least, and whether exactly that often:
// a count it does not read promises nothing.
function countOf(source, i) {
  if (source[i] === '+') return { least: 1, exact: false };
  const count = readCount(source, i);
  return count === null ? { least: 0, exact: false } : { least: count.least, exact: count.least === count.most };
}

const MAX_SIEVE_COPIES = 8; // copies of one repeated piece in a sieve

// Escapes that stand for one character of a class: a sieve may hold them as they are.
const CLASS_ESCAPES = new Set([...'dDwWsS']);

/**
 * A plain expression that every line matching the expression `source` holds a match of, as
 * { regex, pieces } (the expression, global, and the source of each of its pieces), or null:
 * for an expression with no dependable literal, such as "[A-Z]{4,}_[0-9]+", the longest run of
 * pieces that each match one character (literals, classes) and that every match holds side by
 * side ("[A-Z][A-Z][A-Z][A-Z]_[0-9]"). Such a run has no repetition and holds a literal, so the
 * engine skips over text far faster with it than with the whole expression; the whole
 * expression then runs on the lines it finds. All its matches have one length (the count of
 * its pieces). `source` is in JavaScript's syntax without the Unicode flag, with every case
 * written out (the exact expression), one alternative; the sieve takes the same flags, so that
 * its classes mean what they mean there.
 */
function requiredSieve(source) {
  const alternatives = branches(source);
  if (alternatives === null || alternatives.length !== 1) return null;
  let best = null;
  let run = []; // pieces: { text, literal }
  const end = () => {
    const worth = run.length >= 2 && run.some((piece) => piece.literal);
    if (worth && (best === null || run.length > best.length)) best = run;
    run = [];
  };
  for (let i = 0; i < source.length; ) {
    let piece = null;
    let next = i + 1;
    if (source[i] === '\\') {
      next = escapeEnd(source, i);
      const kind = source[i + 1];
      const text = source.slice(i, next);
      if (LITERAL_ESCAPES.has(kind) || /^\\(?:x[0-9A-Fa-f]{2}|u[0-9A-Fa-f]{4})$/.test(text)) piece = { text, literal: true };
      else if (CLASS_ESCAPES.has(kind)) piece = { text, literal: false };
    } else if (source[i] === '[') {
      next = skipBracketed(source, i);
      // "[]" and "[^]" read otherwise in JavaScript than in this reading: no piece.
      if (!source.startsWith('[]', i) && !source.startsWith('[^]', i)) piece = { text: source.slice(i, next), literal: false };
    } else if (source[i] === '(') {
      next = skipBracketed(source, i);
    } else if (!METACHARACTERS.has(source[i])) {
      piece = { text: source[i], literal: true };
    }
    if (isQuantifier(source, next)) {
      // Repeated at least `least` times: its first times follow the run, its last ones lead the
      // next; repeated exactly that often, the run goes on through it.
      const { least, exact } = countOf(source, next);
      const times = piece === null ? 0 : Math.min(least, MAX_SIEVE_COPIES);
      for (let k = 0; k < times; k++) run.push(piece);
      if (!(times > 0 && exact && times === least)) {
        end();
        for (let k = 0; k < times; k++) run.push(piece);
      }
      next += source[next] === '{' ? source.indexOf('}', next) - next + 1 : 1;
      if (source[next] === '?') next++; // a lazy quantifier
    } else if (piece !== null) {
      run.push(piece);
    } else {
      end();
    }
    i = next;
  }
  end();
  const pieces = best === null ? [] : best.map((piece) => piece.text);
  const sieve = pieces.join('');
  // The whole expression gains nothing from a sieve of itself.
  if (sieve === '' || sieve === source) return null;
  try {
    return { regex: new RegExp(sieve, 'g'), pieces };
  } catch {
    return null;
  }
}

module.exports = { CLASS_ESCAPES, LITERAL_ESCAPES, literalRuns, readCount, requiredLiterals, requiredSieve, skipBracketed };
