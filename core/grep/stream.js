'use strict';
// A grep answer, streamed: the shares' pages merged in path order, cut at the match cap and at
// the answer's size limit, with the heading, the separators between files and the closing
// line. At most two pages per share are held at any time, and a client that goes away stops the
// work at the next page.
const { MESSAGE } = require('../workers/protocol');
const render = require('../render/grep');

const PAGE_BUDGET = 1 << 20; // rendered characters a worker puts in one page
const MAX_ANSWER = 128 << 20; // characters one answer may hold
const TIME_LIMIT_MS = 60_000; // how long one search may run before its answer is cut
// How long one page may take. A page scans a bounded amount of text, well within this; a worker
// that takes longer is stuck in one expression (one that backtracks without end on a line) and
// holds up every other search on its share, so it is stopped and replaced.
const PAGE_STALL_MS = 15_000;

const sizeText = (chars) => (chars >= 1 << 20 ? `${chars / (1 << 20)} MiB` : `${chars} characters`);

/** The pages of one share, fetched one ahead of what is read. */
class PageFeed {
  constructor(pool, share, search, limit, stallMs) {
    this.pool = pool;
    this.stallMs = stallMs;
    this.share = share;
    this.search = search;
    this.remaining = limit; // matches this share may still return
    this.groups = [];
    this.next = null;
    this.done = false;
    this.cancelled = false;
    this.inFlight = this.fetch(null);
  }

  fetch(cursor) {
    const payload = { search: this.search, cursor, budget: PAGE_BUDGET, limit: this.remaining };
    const answered = this.pool.request(this.share, MESSAGE.GREP_PAGE, payload, { stallMs: this.stallMs });
    return answered.then((page) => {
      this.remaining -= page.matches;
      this.groups.push(...page.groups);
      this.next = page.next;
      if (page.next === null || this.remaining <= 0) this.done = true;
    });
  }

  /** The next group of this share, or null when it has no more. */
  async peek() {
    while (this.groups.length === 0) {
      if (this.inFlight === null) {
        if (this.done || this.cancelled) return null;
        this.inFlight = this.fetch(this.next);
      }
      const page = this.inFlight;
      await page;
      this.inFlight = null;
      // Fetch ahead while the main thread sends what came.
      if (!this.done && !this.cancelled) this.inFlight = this.fetch(this.next);
    }
    return this.groups[0];
  }

  take() {
    return this.groups.shift();
  }

  cancel() {
    this.cancelled = true;
    this.inFlight?.catch(() => {});
  }
}

// The first `count` pieces of `group`.
const head = (group, count) => ({ ...group, text: group.text.slice(0, group.ends[count - 1]), ends: group.ends.subarray(0, count), lines: group.lines.subarray(0, count) });

// How many of `group`'s pieces fit in `room` characters.
function piecesWithin(group, room) {
  let count = 0;
  while (count < group.ends.length && group.ends[count] <= room) count++;
  return count;
}

/**
 * The body of a grep answer to `search` (as read from the request), pieces of text for the
 * answer writer. `root` is named in a decorated heading; `maxAnswer` bounds the characters of
 * matches the answer holds; `leftOut` ({ binary, tooLarge, limit }) counts the files that
 * were not searched, for the closing line; past `timeLimitMs` the answer ends where it is and
 * says so; a worker that spends more than `pageStallMs` on one page is stopped and replaced.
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
    await Promise.all(feeds.map((feed) => feed.peek()));
    let out = json ? render.jsonOpening({ query: search.query, pattern: wire.pattern }) : '';
    if (!json && search.decorate) out += render.headingLine(render.styleOf(search.color), wire.pattern, root);
    let size = 0;
    let lastPath = null;
    let lastMatch = null;
    let first = true;
    try {
      for (;;) {
        if (Date.now() > deadline) {
          summary.stoppedAt = `the search stopped at its time limit of ${timeLimitMs / 1000} s${lastMatch ? ` after ${lastMatch}` : ''}; narrow the pattern or the paths`;
          break;
        }
        let best = null;
        for (const feed of feeds) {
          const group = await feed.peek();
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
        if (size + group.text.length > maxAnswer) {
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
          out += first ? group.text.slice(1) : group.text;
        } else {
          if (newFile && search.contextLines > 0 && !first) out += render.ruleLine(render.styleOf(search.color));
          out += group.text;
        }
        first = false;
        size += group.text.length;
        lastPath = group.path;
        lastMatch = `${group.path}:${group.lines[group.lines.length - 1]}`;
        if (out.length >= PAGE_BUDGET) {
          yield out;
          out = '';
        }
        if (stop) break;
      }
    } catch (error) {
      // A JSON answer stays parseable: it closes with the error instead of the counts alone.
      if (!json) {
        if (out !== '') yield out;
        throw error;
      }
      yield out + render.jsonClosing({ ...summary, error });
      return;
    }
    yield out + (json ? render.jsonClosing(summary) : render.summaryLine(summary));
  } finally {
    for (const feed of feeds) feed.cancel();
  }
}

module.exports = { grepAnswer, MAX_ANSWER };
