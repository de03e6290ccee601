'use strict';
// Lines of a file's text: where they start, and which of them a regular expression matches.
const { UnsupportedSyntaxError } = require('../errors');
const { backtracksSafely } = require('./linear/backtracking');
const { LinearRegex } = require('./linear/linear-regex');
const { parse } = require('./linear/syntax');

const isHighSurrogate = (unit) => unit >= 0xd800 && unit <= 0xdbff;
const isLowSurrogate = (unit) => unit >= 0xdc00 && unit <= 0xdfff;

/** The column, counted in code points from 1, of the UTF-16 offset `offset` in `line`. */
function columnOf(line, offset) {
  let column = offset + 1;
  // The second half of a pair counts no column.
  for (let i = 1; i < offset; i++) if (isLowSurrogate(line.charCodeAt(i)) && isHighSurrogate(line.charCodeAt(i - 1))) column--;
  return column;
}

/** Where each line of `text` starts; a line feed at the very end starts no line. */
function lineStarts(text) {
  let count = 1;
  for (let i = text.indexOf('\n'); i !== -1 && i + 1 < text.length; i = text.indexOf('\n', i + 1)) count++;
  const starts = new Int32Array(count);
  let n = 1;
  for (let i = text.indexOf('\n'); i !== -1 && i + 1 < text.length; i = text.indexOf('\n', i + 1)) starts[n++] = i + 1;
  return starts;
}

/** The text of line `n` (from 1) without its line end. */
function lineText(text, starts, n) {
  const start = starts[n - 1];
  let end = n < starts.length ? starts[n] - 1 : text.length;
  if (end > start && text[end - 1] === '\n') end--;
  if (end > start && text[end - 1] === '\r') end--;
  return text.slice(start, end);
}

// A line longer than this is matched by the linear-time engine (linear/): on the backtracking
// one, even a pattern like "\\w+\\(" costs time quadratic in a line's length (each start tries
// to the end), which on a line of 100,000 characters is minutes. Shorter lines cost little either
// way, and the backtracking engine is many times faster on them.
const LONG_LINE = 4096;

// Lookarounds may see past the end of the line, so their matches are checked on the line alone.
const LOOKAROUND = /\(\?<?[=!]/;

// JavaScript's "^" and "$" also see a line end at a carriage return, U+2028 and U+2029; only a
// line feed ends a line here, so a line holding one of them is checked on its own.
const OTHER_LINE_ENDS = /[\r\u2028\u2029]/;
const WIDE = /[^\x00-\x7f]/; // a character past ASCII

/**
 * How a line is checked on its own: with the expression as one line's (not global, not
 * multi-line, "." matching everything the line holds), always when the expression looks around
 * (it may see past the line), else for a match that crosses the line's end or a line that holds
 * another of JavaScript's line ends. `regex` checks a line of at most LONG_LINE characters,
 * `linear` a longer one; both are the linear-time engine's when the backtracking one could take
 * time exponential in a line (then `safe` is false, and the text is searched a line at a time).
 */
function lineChecker(regex) {
  const flags = regex.flags.replace(/[gm]/g, '') + (regex.flags.includes('s') ? '' : 's');
  const alone = new RegExp(regex.source, flags);
  let linear = null;
  try {
    linear = new LinearRegex(alone.source, alone.flags, parse(alone.source, alone.flags));
  } catch (error) {
    // A form the engine does not run stays on the other (and a worker stuck in it is stopped;
    // see workers/pool.js).
    if (!(error instanceof UnsupportedSyntaxError)) throw error;
  }
  const safe = linear === null || backtracksSafely(linear.tree);
  return { regex: safe ? alone : linear, linear: linear ?? alone, safe, always: LOOKAROUND.test(regex.source) };
}

// Why a line of a text is matched apart from the rest (see LineScanner): flags that the
// signature of the text records (trigrams.js).
const APART = { LONG: 1, WIDE: 2 };

const CLOCK_EVERY = 16; // lines tried between two readings of the clock

/**
 * Walks the matching lines of `text`, one entry per line. After each successful next(): line,
 * column, start and end that bound the line in the text, and lineText, the line itself. A line
 * matches when the expression matches the line on its own. Options: `offset` and `line`, where
 * the walk starts (a line start, and its number); `literals`, one of which every matching line
 * holds, so that only the lines holding one are tried; `sieve` (literals.js), a global
 * expression that every matching line holds a match of, all its matches of one length, to the
 * same end; `bytes` ({ scan, run }: a ByteScan that holds this text, and the one literal or
 * the sieve as it reads it), which finds their matches and counts lines in place of the
 * engine and of indexOf; `apart`
 * (Int32Array of start, end, flags triples, by start), the lines matched on
 * their own: a long line (APART.LONG) on the linear-time engine; a line with characters past
 * ASCII (APART.WIDE) with `wide`, the checker of the expression that is exact there, when
 * `regex` is exact only for ASCII text (null: regex is exact); `deadline` (a Date.now() time),
 * past which next() stops at a line start and says so in `paused` (resumeAt() tells where).
 */
class LineScanner {
  constructor(regex, check, text, { offset = 0, line = 1, literals = null, sieve = null, bytes = null, apart = null, wide = null, deadline = Infinity } = {}) {
    this.deadline = deadline;
    this.paused = false;
    this.untilClock = CLOCK_EVERY; // lines tried before the clock is read again
    this.regex = regex;
    this.check = check;
    this.wide = wide;
    this.text = text;
    this.apart = apart !== null && apart.length > 0 ? apart : null;
    this.apartIndex = 0; // the first line apart that may lie ahead
    this.literals = literals;
    this.nextAt = literals === null ? null : literals.map(() => -2); // each literal's next place
    this.sieve = sieve;
    this.bytes = bytes;
    this.position = offset; // where the search goes on
    this.counted = offset; // offset up to which line feeds have been counted
    this.line = line - 1;
    this.lineAtCounted = line;
    this.column = 0;
    this.start = 0;
    this.end = 0;
    this.lineText = '';
  }

  next() {
    if (this.literals !== null) return this.nextByLiteral();
    if (this.sieve !== null) return this.nextBySieve();
    return this.check.safe ? this.nextByExpression() : this.nextByLine();
  }

  // Whether the walk is past its deadline, the clock read every CLOCK_EVERY lines tried; then
  // it stops where it is, at a line start.
  overdue() {
    if (--this.untilClock > 0) return false;
    this.untilClock = CLOCK_EVERY;
    if (Date.now() <= this.deadline) return false;
    this.paused = true;
    return true;
  }

  /** Where a paused walk goes on: { offset, line }, a line start and its number. */
  resumeAt() {
    const at = Math.min(this.position, this.text.length);
    if (this.bytes !== null) this.lineAtCounted += this.bytes.scan.lineFeeds(this.counted, at);
    else for (let i = this.text.indexOf('\n', this.counted); i !== -1 && i < at; i = this.text.indexOf('\n', i + 1)) this.lineAtCounted++;
    this.counted = at;
    return { offset: at, line: this.lineAtCounted };
  }

  // The next matching line, each line tried on its own by the linear-time engine: for an
  // expression that the backtracking engine could not run over the text in bounded time.
  nextByLine() {
    const text = this.text;
    while (this.position < text.length) {
      if (this.overdue()) return false;
      const start = this.position;
      let end = text.indexOf('\n', start);
      if (end === -1) end = text.length;
      const apart = this.wide === null ? null : this.apartFrom(start);
      const wide = apart !== null && apart.start === start && (apart.flags & APART.WIDE) !== 0;
      const check = wide ? this.wide : this.check;
      const engine = end - start > LONG_LINE ? check.linear : check.regex;
      if (engine instanceof LinearRegex) {
        // Run over the text in place: no string is made for a line that does not match.
        const at = engine.firstIndex(text, start, end);
        if (at === -1) {
          this.position = end + 1;
          continue;
        }
        return this.found(this.enterLine(start), at - start);
      }
      const lineString = this.enterLine(start);
      const alone = engine.exec(lineString);
      if (alone !== null) return this.found(lineString, alone.index);
    }
    this.position = text.length + 1;
    return false;
  }

  // Finds the line around offset `at` (its start and end, counted in lines on the way) and moves
  // the search past it; returns the line's text, or null past the last line.
  enterLine(at) {
    const text = this.text;
    const start = at === 0 ? 0 : text.lastIndexOf('\n', at - 1) + 1;
    // A line feed at the very end starts no line (nor does an empty text have one).
    if (start >= text.length) return null;
    let end = text.indexOf('\n', at);
    if (end === -1) end = text.length;
    if (this.bytes !== null) this.lineAtCounted += this.bytes.scan.lineFeeds(this.counted, start);
    else for (let i = text.indexOf('\n', this.counted); i !== -1 && i < start; i = text.indexOf('\n', i + 1)) this.lineAtCounted++;
    this.counted = start;
    this.position = end + 1; // one entry per line: go on at the next line
    this.start = start;
    this.end = end;
    return text.slice(start, end);
  }

  // Reports the line entered last, `lineString`, as matching at `offset` in it.
  found(lineString, offset) {
    this.lineText = lineString;
    this.line = this.lineAtCounted;
    // In ASCII text (which the bytes hold) a column is a character.
    this.column = this.bytes !== null ? offset + 1 : columnOf(lineString, offset);
    return true;
  }

  // The expression that checks the line entered last, `lineString`, on its own.
  lineCheck(lineString) {
    const check = this.wide !== null && WIDE.test(lineString) ? this.wide : this.check;
    return this.end - this.start > LONG_LINE ? check.linear : check.regex;
  }

  // The first line apart that ends at or after `at` and that matters to this search, as
  // { start, end }, or null.
  apartFrom(at) {
    const apart = this.apart;
    if (apart === null) return null;
    while (this.apartIndex < apart.length) {
      const i = this.apartIndex;
      // Behind the search, or a line past ASCII where the expression is exact: never again.
      if (apart[i + 1] < at || (apart[i + 2] === APART.WIDE && this.wide === null)) this.apartIndex += 3;
      else return { start: apart[i], end: apart[i + 1], flags: apart[i + 2] };
    }
    return null;
  }

  // The next matching line, found by the expression over the text. The expression never runs
  // into a line apart: it searches a slice of the text that ends before it (V8 slices without a
  // copy), and the line apart is then checked on its own.
  nextByExpression() {
    const { regex, text } = this;
    while (this.position <= text.length) {
      if (this.overdue()) return false;
      const apart = this.apartFrom(this.position);
      if (apart !== null && apart.start <= this.position) {
        const lineString = this.enterLine(apart.start);
        const alone = this.lineCheck(lineString).exec(lineString);
        if (alone !== null) return this.found(lineString, alone.index);
        continue;
      }
      const scope = apart === null ? text : text.slice(0, apart.start);
      regex.lastIndex = this.position;
      const match = regex.exec(scope);
      // Nothing before the line apart, or a match at the very end of the slice (where that line
      // starts): the search goes on at the line apart.
      if (apart !== null && (match === null || match.index >= apart.start)) {
        this.position = apart.start;
        continue;
      }
      const lineString = match === null ? null : this.enterLine(match.index);
      if (lineString === null) break;
      let offset = match.index - this.start;
      // A match that reaches past its line, that looks beyond it, or that met another of
      // JavaScript's line ends, is checked on the line alone.
      if (match.index + match[0].length > this.end || this.check.always || OTHER_LINE_ENDS.test(lineString)) {
        const alone = this.check.regex.exec(lineString);
        offset = alone === null ? -1 : alone.index;
      }
      if (offset >= 0) return this.found(lineString, offset);
    }
    this.position = text.length + 1;
    return false;
  }

  // The next matching line among those holding a literal: each literal found with indexOf (or
  // the one literal in the bytes), the expression then run on that line alone.
  nextByLiteral() {
    const { text, literals, nextAt, bytes } = this;
    while (this.position < text.length) {
      if (this.overdue()) return false;
      let at = -1;
      if (bytes !== null) {
        at = bytes.scan.findRun(bytes.run, this.position);
      } else {
        for (let i = 0; i < literals.length; i++) {
          if (nextAt[i] !== -1 && nextAt[i] < this.position) nextAt[i] = text.indexOf(literals[i], this.position);
          if (nextAt[i] !== -1 && (at === -1 || nextAt[i] < at)) at = nextAt[i];
        }
      }
      const lineString = at === -1 ? null : this.enterLine(at);
      if (lineString === null) break;
      const alone = this.lineCheck(lineString).exec(lineString);
      if (alone !== null) return this.found(lineString, alone.index);
    }
    this.position = text.length + 1;
    return false;
  }

  // The next matching line among those where the sieve matches: the expression then runs on
  // that line alone. A sieve's match that runs past its line still leads to the line it starts
  // in, and the search goes on at the next line.
  nextBySieve() {
    const { text, sieve, bytes } = this;
    while (this.position < text.length) {
      if (this.overdue()) return false;
      let at;
      if (bytes !== null) at = bytes.scan.findRun(bytes.run, this.position);
      else {
        sieve.lastIndex = this.position;
        at = sieve.exec(text)?.index ?? -1;
      }
      const lineString = at === -1 ? null : this.enterLine(at);
      if (lineString === null) break;
      const alone = this.lineCheck(lineString).exec(lineString);
      if (alone !== null) return this.found(lineString, alone.index);
    }
    this.position = text.length + 1;
    return false;
  }
}

module.exports = { APART, LONG_LINE, WIDE, LineScanner, lineChecker, lineStarts, lineText, columnOf };
