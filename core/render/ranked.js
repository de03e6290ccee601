'use strict';
// Ranked results as text (full chunks, mid or summary resolution) or as one JSON object.

const STYLE = {
  heading: '\x1b[1;38;5;231m',
  path: '\x1b[38;5;141m',
  kind: '\x1b[38;5;114m',
  name: '\x1b[1;38;5;220m',
  number: '\x1b[38;5;244m',
  rule: '\x1b[38;5;244m',
  reset: '\x1b[0m',
};
const NO_STYLE = Object.fromEntries(Object.keys(STYLE).map((name) => [name, '']));


/** The resolution the search asks for: summary wins over mid. */
const resolutionOf = (search) => (search.summary ? 'summary' : search.mid ? 'mid' : 'full');

function label(result, style) {
  const name = result.name === '' ? '' : ` ${style.name}${result.name}${style.reset}`;
  return `${style.kind}${result.kind}${style.reset}${name}`;
}

// What led graph expansion to a result: "callee of readCookies".
const viaNote = (result) => (result.via ? `${result.via.relation} of ${result.via.name}` : null);

// The note for a k over what one answer holds.
const capNote = (search, maxResults) => (search.k > maxResults ? `note: at most ${maxResults} results are returned` : null);

/**
 * The note on an answer from a project some of whose files or directories could not be read
 * (`unread`: { files, directories }), or null.
 */
function unreadNote(unread) {
  if (!unread || unread.files + unread.directories === 0) return null;
  const parts = [];
  if (unread.directories > 0) parts.push(`${unread.directories} ${unread.directories === 1 ? 'directory' : 'directories'}`);
  if (unread.files > 0) parts.push(`${unread.files} file${unread.files === 1 ? '' : 's'}`);
  const what = unread.files + unread.directories === 1 ? 'what it holds is' : 'what they hold is';
  return `note: ${parts.join(' and ')} could not be read: ${what} not searched`;
}

/** The note on an answer from an index still being built. */
const partialNote = ({ indexed, total }) =>
  `note: partial answer: the ranking index holds ${indexed} of ${total} files so far; ask again in a moment for the whole`;

// What made a result's score, on one line: the stage that placed it, then each signal's share.
const explainLine = ({ stage, signals }) =>
  `   placed by ${stage}: ${signals.map((s) => `${s.signal} ${s.share >= 0 ? '+' : ''}${s.share.toFixed(4)}${s.value === s.share ? '' : ` (${Number(s.value.toFixed(4))})`}`).join(', ')}`;

function renderRankedText(results, search, { color, decorate, maxResults = Infinity, partial = null, semantic = undefined, unread = null }) {
  const style = color ? STYLE : NO_STYLE;
  const out = [];
  // First: the answer is not the one asked for (lexical while the model cannot be used).
  if (semantic?.note) out.push(semantic.note);
  if (partial) out.push(partialNote(partial));
  if (unreadNote(unread)) out.push(unreadNote(unread));
  if (capNote(search, maxResults)) out.push(capNote(search, maxResults));
  if (decorate) out.push(`${style.heading}ranked search: "${search.query}" (${results.length} of top ${search.k})${style.reset}`);
  const resolution = resolutionOf(search);
  results.forEach((result, i) => {
    const where = `${style.path}${result.path}${style.reset}`;
    if (resolution === 'summary') {
      const via = viaNote(result) === null ? '' : ` (${viaNote(result)})`;
      out.push(`${where}:${result.start} ${label(result, style)}${via}  ${result.signature}`);
      return;
    }
    if (decorate && i > 0) out.push(`${style.rule}${'─'.repeat(40)}${style.reset}`);
    const via = viaNote(result) === null ? '' : `, ${viaNote(result)}`;
    out.push(`${i + 1}. ${where}:${result.start}-${result.end} ${label(result, style)} (score ${result.score.toFixed(2)}${via})`);
    if (result.explain) out.push(explainLine(result.explain));
    const width = String(result.lines.at(-1)?.line ?? 0).length;
    const numbered = (line) => `${style.number}${String(line.line).padStart(width)}${style.reset} | ${line.text}`;
    // The comment above the definition first: it often says what the definition is for.
    for (const line of result.doc ?? []) out.push(numbered(line));
    if (result.docHidden > 0) out.push(`${' '.repeat(width)} | ... ${result.docHidden} more line${result.docHidden === 1 ? '' : 's'} of comment`);
    for (const line of result.lines) out.push(numbered(line));
    const hidden = result.end - (result.lines.at(-1)?.line ?? result.start);
    if (hidden > 0) out.push(`${' '.repeat(width)} | ... ${hidden} more line${hidden === 1 ? '' : 's'}`);
    if (!decorate) out.push('');
  });
  if (results.length === 0) out.push('no results');
  return out.join('\n') + '\n';
}

function renderRankedJson(results, search, { stages, timings, maxResults = Infinity, partial = null, semantic = undefined, unread = null }) {
  const resolution = resolutionOf(search);
  return (
    JSON.stringify({
      query: search.query,
      mode: search.mode,
      stages,
      timings,
      ...(semantic ? { semantic } : {}),
      ...(partial ? { partial: { ...partial, note: partialNote(partial) } } : {}),
      ...(capNote(search, maxResults) ? { limit: capNote(search, maxResults) } : {}),
      ...(unreadNote(unread) ? { unreadable: { ...unread, note: unreadNote(unread) } } : {}),
      resolution,
      results: results.map((r, i) => ({
        rank: i + 1,
        path: r.path,
        start: r.start,
        end: r.end,
        kind: r.kind,
        name: r.name,
        signature: r.signature,
        score: Number(r.score.toFixed(4)),
        text: resolution === 'summary' ? r.signature : r.lines.map((l) => l.text).join('\n'),
        ...(r.via ? { via: r.via } : {}),
        ...(r.explain ? { explain: r.explain } : {}),
      })),
    }) + '\n'
  );
}

module.exports = { renderRankedText, renderRankedJson, resolutionOf };
