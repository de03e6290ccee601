'use strict';
// A grep answer, streamed: the shares' pages merged in path order, cut at the match cap and at
// the answer's size limit, with the heading, the separators between files and the closing
// line. A few pages per share are held at any time (PAGES_AHEAD), and a client that goes away
// stops the work at the next page: pages are short in time (grep/page.js), and a search that
// finds nothing for a while still hands the writer an empty piece now and then (YIELD_MS).
const { MESSAGE } = require('../protocol');
const { textBytes } = require('../files/names');
const render = require('../render/grep');

const PAGE_BUDGET = 1 << 20; // rendered bytes a worker puts in one page, and the main thread in one write
const PAGES_AHEAD = 4; // pages a share's worker may render before the main thread takes them
const MAX_ANSWER = 128 << 20; // bytes of matches one answer may hold
const TIME_LIMIT_MS = 60_000; // how long one search may run before its answer is cut
// How long one page may take. A page scans a bounded amount of text, well within this; a worker
// that takes longer is stuck in one expression (one that backtracks without end on a line) and
// holds up every other search on its share, so it is stopped and replaced.
const PAGE_STALL_MS = 15_000;
// How often a search that finds nothing yet hands the writer an empty piece: the writer sees
// then whether its client went away, and stops the search.
const YIELD_MS = 10;

const sizeText = (bytes) => (bytes >= 1 << 20 ? `${bytes / (1 << 20)} MiB` : `${bytes} bytes`);

/**
 * The pages of one share, fetched ahead of what is read: a worker goes on with its next page
 * while the main thread merges and sends what came, up to PAGES_AHEAD pages, so that neither
 * share waits while the other's matches are sent.
 */
class PageFeed {
  constructor(pool, share, search, limit, stallMs) {
    this.pool = pool;
    this.stallMs = stallMs;
    this.share = share;
    this.search = search;
    this.remaining = limit; // matches this share may still return
    this.groups = [];
    this.held = 0; // pages whose groups are not all taken yet
    this.next = null;
    this.done = false;
    this.cancelled = false;
    this.inFlight = null;
    this.fetch(null);
  }

  fetch(cursor) {
    const payload = { search: this.search, cursor, budget: PAGE_BUDGET, limit: this.remaining };
    const answered = this.pool.request(this.share, MESSAGE.GREP_PAGE, payload, { stallMs: this.stallMs });
    this.inFlight = answered.then((page) => {
      this.inFlight = null;
      this.remaining -= page.matches;
      // Each group as the merge reads it: its bytes, and its pieces' ends and line numbers.
      const groups = page.groups.map(({ path, start, end, first, last }) => ({
        path,
        bytes: page.bytes.subarray(start, end),
        ends: page.ends.subarray(first, last),
        lines: page.lines.subarray(first, last),
      }));
      // The last group of a page counts the page as taken.
      if (groups.length > 0) {
        groups.at(-1).lastOfPage = true;
        this.held++;
      }
      this.groups.push(...groups);
      this.next = page.next;
      if (page.next === null || this.remaining <= 0) this.done = true;
      this.fetchAhead();
    });
    // A failure is seen by the next peek(); until then it is not an unhandled rejection.
    this.inFlight.catch(() => {});
  }

  fetchAhead() {
    if (this.inFlight === null && !this.done && !this.cancelled && this.held < PAGES_AHEAD) this.fetch(this.next);
  }

  /**
   * The next group of this share, null when it has no more, or undefined while its page is on
   * its way (`inFlight`).
   */
  peekNow() {
    if (this.groups.length > 0) return this.groups[0];
    if (this.inFlight === null) {
      if (this.done || this.cancelled) return null;
      this.fetch(this.next);
    }
    return undefined;
  }

  /** The next group of this share, or null when it has no more. */
  async peek() {
    for (;;) {
      const group = this.peekNow();
      if (group !== undefined) return group;
      await this.inFlight;
    }
  }

  take() {
    const group = this.groups.shift();
    if (group.lastOfPage) {
      this.held--;
      this.fetchAhead();
    }
    return group;
  }

  cancel() {
    this.cancelled = true;
  }
}

// The first `count` pieces of `group`.
const head = (group, count) => ({ ...group, bytes: group.bytes.subarray(0, group.ends[count - 1]), ends: group.ends.subarray(0, count), lines: group.lines.subarray(0, count) });

/**
 * An answer's bytes gathered into writes of about a page: a list of pieces that the answer
 * writer sends together, without copying them into one buffer first.
 */
class Gathered {
  constructor() {
    this.pieces = [];
    this.length = 0;
  }

  add(piece) {
    const bytes = typeof piece === 'string' ? textBytes(piece) : piece;
    this.pieces.push(bytes);
    this.length += bytes.length;
  }

  /** What was added since the last take, as a list of byte arrays. */
  take() {
    const pieces = this.pieces;
    this.pieces = [];
    this.length = 0;
    return pieces;
  }
}

// How many of `group`'s pieces fit in `room` bytes.
function piecesWithin(group, room) {
  let count = 0;
  while (count < group.ends.length && group.ends[count] <= room) count++;
  return count;
}

/**
 * The body of a grep answer to `search` (as read from the request), pieces of bytes and text
 * for the answer writer. `root` is named in a decorated heading; `maxAnswer` bounds the bytes
 * of matches the answer holds; `leftOut` ({ tooLarge, unreadable, textBeforeBinary,
 * unreadableDirs, limit }) counts the files and directories that were not searched, for the
 * closing line; past `timeLimitMs` the answer ends where it is and says so; a worker that spends more than `pageStallMs` on one page is stopped and replaced.
 */
async function* grepAnswer(pool, search, root, { maxAnswer = MAX_ANSWER, leftOut = null, timeLimitMs = TIME_LIMIT_MS, pageStallMs = PAGE_STALL_MS } = {}) {
  const deadline = Date.now() + timeLimitMs;
  const cap = search.maxMatches ?? Infinity;
  const json = search.format === 'json';
  const wire = {
    pattern: search.regex || search.query,
    fixedString: search.fixedString,
    globs: search.globs,
    contextLines: search.contextLines,
    format: search.format,
    color: search.color,
  };
  // One more than the cap tells whether the cap cut the list.
  const feeds = pool.shares.map((_, i) => new PageFeed(pool, i, wire, cap + 1, pageStallMs));
  const summary = { total: 0, files: 0, truncated: false, maxMatches: search.maxMatches, stoppedAt: null, leftOut };
  try {
    // The first pages come before anything is sent, so that a failure at the start is an error answer.
    await Promise.all(feeds.map((feed) => feed.inFlight));
    const out = new Gathered();
    if (json) out.add(render.jsonOpening({ query: search.query, pattern: wire.pattern }));
    if (!json && search.decorate) out.add(render.headingLine(render.styleOf(search.color), wire.pattern, root));
    let size = 0;
    let lastPath = null;
    let lastMatch = null;
    let first = true;
    let yielded = Date.now();
    try {
      search: for (;;) {
        if (Date.now() > deadline) {
          summary.stoppedAt = `the search stopped at its time limit of ${timeLimitMs / 1000} s${lastMatch ? ` after ${lastMatch}` : ''}; narrow the pattern or the paths`;
          break;
        }
        let best = null;
        for (const feed of feeds) {
          let group = feed.peekNow();
          while (group === undefined) {
            await feed.inFlight;
            if (Date.now() - yielded >= YIELD_MS) {
              yield out.take();
              yielded = Date.now();
            }
            if (Date.now() > deadline) continue search;
            group = feed.peekNow();
          }
          if (group !== null && (best === null || group.path < best.group.path)) best = { feed, group };
        }
        if (best === null) break;
        let group = best.feed.take();
        let stop = false;
        if (summary.total + group.lines.length > cap) {
          summary.truncated = true;
          if (cap === summary.total) break;
          group = head(group, cap - summary.total);
          stop = true;
        }
        if (size + group.bytes.length > maxAnswer) {
          const fit = piecesWithin(group, maxAnswer - size);
          if (fit > 0) group = head(group, fit);
          const last = fit > 0 ? `${group.path}:${group.lines[fit - 1]}` : lastMatch;
          summary.stoppedAt = `the answer stopped at its size limit (${sizeText(maxAnswer)}) after ${last}; narrow the search with --glob or --max-matches`;
          if (fit === 0) break;
          stop = true;
        }
        const newFile = group.path !== lastPath;
        if (newFile) summary.files++;
        summary.total += group.lines.length;
        if (json) {
          // The first match's leading comma goes.
          out.add(first ? group.bytes.subarray(1) : group.bytes);
        } else {
          if (newFile && search.contextLines > 0 && !first) out.add(render.ruleLine(render.styleOf(search.color)));
          out.add(group.bytes);
        }
        first = false;
        size += group.bytes.length;
        lastPath = group.path;
        lastMatch = `${group.path}:${group.lines[group.lines.length - 1]}`;
        if (out.length >= PAGE_BUDGET) {
          yield out.take();
          yielded = Date.now();
        }
        if (stop) break;
      }
    } catch (error) {
      // A JSON answer stays parseable: it closes with the error instead of the counts alone.
      if (!json) {
        if (out.length > 0) yield out.take();
        throw error;
      }
      out.add(render.jsonClosing({ ...summary, error }));
      yield out.take();
      return;
    }
    out.add(json ? render.jsonClosing(summary) : render.summaryLine(summary));
    yield out.take();
  } finally {
    for (const feed of feeds) feed.cancel();
  }
}

module.exports = { grepAnswer, MAX_ANSWER };
