'use strict';
// One page of a grep search over a worker's share: the matches of its files in path order,
// each file's lines rendered, until the page's budget of rendered text or scanned text is
// spent. A page may end inside a file; its cursor says where the next page goes on. Bounded
// pages keep a worker's memory small and let other searches' pages run in between.
const { compileGlobs } = require('../files/globs');
const { styleOf, matchLine, contextLine, ruleLine, jsonMatch } = require('../render/grep');
const { literalRuns, requiredLiterals, requiredSieve } = require('./literals');
const { trigramFilter } = require('./trigrams');
const { compileExpressions } = require('./pattern');
const { APART, LONG_LINE, LineScanner, WIDE, lineChecker, lineStarts, lineText } = require('./lines');
const { literalRun, runOf } = require('./byte-scan');
const { PageBytes } = require('./page-bytes');

const SCAN_BUDGET = 32 << 20; // characters scanned before a page ends, matches or not
// How long a page may take before it ends where it is: the worker then takes the next request
// in its queue, so a slow search holds up another one by about this much, and a search whose
// client went away stops within it.
const PAGE_TIME_MS = 30;
const LONG_PIECE = 1 << 16; // characters of a match line past which it is written in parts

/** A search as the wire carries it, made ready to run. */
function compileSearch({ pattern, fixedString, globs, contextLines, format, color }) {
  const expressions = compileExpressions(pattern, fixedString);
  // The ASCII expression runs over the text, and lines past ASCII are checked with the exact one;
  // unless the ASCII one finds other lines even in ASCII text.
  const useAscii = expressions.asciiSafe && expressions.ascii !== expressions.any;
  const regex = useAscii ? expressions.ascii : expressions.any;
  const literals = requiredLiterals(expressions.literals);
  // Lines without a literal to look for may still be found faster by a sieve.
  const sieve = literals === null && expressions.exactSource !== null ? requiredSieve(expressions.exactSource) : null;
  const check = lineChecker(regex);
  const wide = useAscii ? lineChecker(expressions.any) : null;
  return {
    regex,
    check,
    wide,
    // What finds a line's matches to highlight them: the engine that checks the line (a long
    // line's, from LONG_LINE characters on).
    shown: check.safe ? regex : check.linear,
    shownLong: check.linear,
    exact: wide === null || wide.safe ? expressions.any : wide.linear,
    exactLong: wide === null ? null : wide.linear,
    include: compileGlobs(globs),
    literals,
    sieve: sieve?.regex ?? null,
    // The literal or the sieve as the vector scan of an ASCII text's bytes reads it (one
    // literal only: the scan holds one run at a time).
    run: literals?.length === 1 ? literalRun(literals[0]) : sieve === null ? null : runOf(sieve.pieces, sieve.regex.flags),
    mayMatch: trigramFilter(literalRuns(expressions.literals)),
    contextLines,
    json: format === 'json',
    style: styleOf(color && format !== 'json'),
    // Match lines alone, without colour: "path:line:column: text".
    plain: format !== 'json' && contextLines === 0 && !color,
  };
}

// The index of the first file whose path is not before `path`.
function lowerBound(files, path) {
  let low = 0;
  let high = files.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (files[middle].path < path) low = middle + 1;
    else high = middle;
  }
  return low;
}

// Whether a text holds only ASCII, by the lines past ASCII that its signature lists.
function isAscii(signature) {
  if (signature === undefined) return false;
  const apart = signature.apart;
  if (apart === null) return true;
  for (let i = 2; i < apart.length; i += 3) if (apart[i] & APART.WIDE) return false;
  return true;
}

// Renders the matches of one file from `resume` ({ offset, line, printed } or null) into `out`
// (the page's bytes) until it holds `budget` bytes or `limit` matches are reached. Each match's
// piece holds the context before it that was not shown yet, its line, and its context after,
// up to the next match; where each piece ends (from the file's first byte in the page) and its
// line number are pushed to `ends` and `lines`, the page's lists. `scan` (a ByteScan, or null)
// scans an ASCII text's bytes for the search's literal or sieve, and writes its plain match lines.
function grepFile(file, search, resume, out, budget, limit, ends, lines, scan, deadline) {
  const { regex, check, wide, contextLines: context, json, style } = search;
  const text = file.text;
  const asciiText = isAscii(file.signature);
  let bytes = null;
  if (scan !== null && search.run !== null && asciiText) {
    scan.load(text);
    bytes = { scan, run: search.run };
  }
  const scanner = new LineScanner(regex, check, text, {
    offset: resume?.offset ?? 0,
    line: resume?.line ?? 1,
    literals: search.literals,
    sieve: search.sieve,
    bytes,
    apart: file.signature?.apart ?? null,
    wide,
    deadline,
  });
  // In an ASCII text with an ASCII path every piece is ASCII, and is joined to the next ones
  // before it is written.
  const ascii = asciiText && !WIDE.test(file.path);
  const write = ascii ? (piece) => out.writeAscii(piece) : (piece) => out.write(piece);
  // Plain match lines of a text whose bytes the scan holds are written there from those bytes,
  // with no string made for them, and taken into the page's bytes a block at a time.
  const direct = bytes !== null && ascii && search.plain && scan.setPath(file.path);
  const length = () => (direct ? out.length + scan.written : out.length);
  const settle = () => {
    if (direct && scan.written > 0) out.writeBytes(scan.takeMatches());
  };
  let starts = null;
  let printed = resume?.printed ?? 0; // the last line shown
  const start = out.length;
  const first = lines.length;
  const lineOf = (n) => lineText(text, starts, n);
  const range = (from, to) => {
    const list = [];
    for (let n = from; n <= to; n++) list.push({ line: n, text: lineOf(n) });
    return list;
  };
  // The match found but not yet rendered (none while its line is 0): held in three variables
  // rather than an object, one fewer allocation for each of what may be millions of lines.
  let hitLine = 0;
  let hitColumn = 0;
  let hitText = '';
  let hitStart = 0;
  let hitEnd = 0;
  for (;;) {
    const found = scanner.next();
    if (hitLine !== 0 && direct) {
      if (!scan.writeMatch(hitLine, hitColumn, hitStart, hitEnd)) {
        out.writeBytes(scan.takeMatches());
        // A line too long for the scan's room goes as text.
        if (!scan.writeMatch(hitLine, hitColumn, hitStart, hitEnd)) write(matchLine(style, search.shown, file.path, hitLine, hitColumn, hitText.replace(/\r$/, '')));
      }
    } else if (hitLine !== 0) {
      const next = found ? scanner.line : Infinity;
      let matchText = hitText;
      if (matchText.endsWith('\r')) matchText = matchText.slice(0, -1);
      if (context > 0 && starts === null) starts = lineStarts(text);
      if (json) {
        const before = context > 0 ? range(Math.max(1, hitLine - context), hitLine - 1) : [];
        const after = context > 0 ? range(hitLine + 1, Math.min(starts.length, hitLine + context)) : [];
        write(jsonMatch(file.path, hitLine, hitColumn, matchText, before, after));
      } else {
        if (context > 0) {
          const from = Math.max(printed + 1, hitLine - context, 1);
          if (printed > 0 && from > printed + 1) write(ruleLine(style));
          for (let n = from; n < hitLine; n++) write(contextLine(style, file.path, n, lineOf(n)));
        }
        // A line past ASCII is shown with its matches as the exact expression finds them.
        const long = matchText.length > LONG_LINE;
        const shown = wide !== null && WIDE.test(matchText) ? (long ? search.exactLong : search.exact) : long ? search.shownLong : search.shown;
        if (matchText.length >= LONG_PIECE && style.match === '') {
          // A long line is written as it is, not joined to its heading first (one copy fewer
          // of what may be megabytes), into room made for all of it at once.
          const heading = matchLine(style, shown, file.path, hitLine, hitColumn, '');
          out.reserve(heading.length * 3 + Buffer.byteLength(matchText, 'utf8'));
          write(heading.slice(0, -1));
          write(matchText);
          write('\n');
        } else write(matchLine(style, shown, file.path, hitLine, hitColumn, matchText));
        printed = hitLine;
        if (context > 0) {
          const to = Math.min(hitLine + context, next - 1, starts.length);
          for (let n = hitLine + 1; n <= to; n++) write(contextLine(style, file.path, n, lineOf(n)));
          printed = Math.max(printed, to);
        }
      }
    }
    if (hitLine !== 0) {
      ends.push(length() - start);
      lines.push(hitLine);
      if (lines.length - first >= limit) break;
      if (found && length() >= budget) {
        settle();
        return { group: group(file.path, start, out.length, first, lines.length), resume: { offset: scanner.start, line: scanner.line, printed } };
      }
    }
    if (!found) break;
    hitLine = scanner.line;
    hitColumn = scanner.column;
    hitText = scanner.lineText;
    hitStart = scanner.start;
    hitEnd = scanner.end;
  }
  settle();
  const found = lines.length === first ? null : group(file.path, start, out.length, first, lines.length);
  // Out of time: the next page goes on where the walk stopped.
  if (scanner.paused) return { group: found, resume: { ...scanner.resumeAt(), printed } };
  return { group: found, resume: null };
}

// One file's part of a page: where its rendered bytes start and end in the page's bytes, and
// which of the page's pieces are its own: [first, last).
const group = (path, start, end, first, last) => ({ path, start, end, first, last });

/**
 * A page of `search` (compiled) over `files` (sorted by path) from `cursor` (null at the start;
 * { path, offset, line, printed } inside a file; offset -1 after it), with at most `budget`
 * bytes of rendered text (one match's piece may pass it) and `limit` matches:
 * { bytes, ends, lines, groups, next, matches }, next null when the share has nothing more.
 * Each group ({ path, start, end, first, last }) is one file's matches: its text is
 * bytes[start, end), and its pieces are first to last - 1 of `ends` (where each piece's text
 * ends, from the group's start) and `lines` (its line number). Two arrays for the page, not
 * two for each file, cross to the main thread. `scan`, this thread's ByteScan, finds a sieve's
 * matches in ASCII texts (null: the engine finds them).
 */
function grepPage(files, search, cursor, { budget, limit, scan = null, timeMs = PAGE_TIME_MS }) {
  const deadline = Date.now() + timeMs;
  // Room for a full page and the piece that passes it, so that it rarely grows.
  const out = new PageBytes(budget + (1 << 16));
  const groups = [];
  const ends = [];
  const lines = [];
  const page = (next) => ({ bytes: out.bytes(), ends: Int32Array.from(ends), lines: Int32Array.from(lines), groups, next, matches });
  let scanned = 0;
  let matches = 0;
  let i = cursor === null ? 0 : lowerBound(files, cursor.path);
  if (cursor !== null && cursor.offset === -1 && i < files.length && files[i].path === cursor.path) i++;
  for (; i < files.length; i++) {
    const file = files[i];
    if (search.include && !search.include(file.path)) continue;
    const resume = cursor !== null && cursor.offset !== -1 && file.path === cursor.path ? cursor : null;
    // A file whose trigrams rule out every literal a match needs is passed over unread.
    if (resume === null && search.mayMatch !== null && file.signature !== undefined && !search.mayMatch(file.signature.bits)) continue;
    // Looking for a literal or a sieve's match (the scanner runs the engine only on lines that
    // hold one) costs a fraction of running the engine over the text: more of it fits in a page.
    scanned += search.literals === null && search.sieve === null ? file.text.length : file.text.length / 4;
    const { group: found, resume: inside } = grepFile(file, search, resume, out, budget, limit - matches, ends, lines, scan, deadline);
    if (found !== null) {
      groups.push(found);
      matches += found.last - found.first;
    }
    if (inside !== null) return page({ path: file.path, ...inside });
    if (matches >= limit) return page(null);
    if ((out.length >= budget || scanned >= SCAN_BUDGET || Date.now() > deadline) && i + 1 < files.length) {
      return page({ path: file.path, offset: -1, line: 0, printed: 0 });
    }
  }
  return page(null);
}

module.exports = { compileSearch, grepPage };
