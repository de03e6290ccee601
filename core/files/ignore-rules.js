'use strict';
// .gitignore rules: each directory's own file, and the verdict of the chain of them that lies
// above a path (deeper files win, a "!" rule takes a path back).
const fs = require('fs');
const path = require('path');
const ignore = require('ignore');

/** The rules of the directory `absDir`: { text, matcher }, text null when it has none. */
function readIgnoreRules(absDir) {
  let text = null;
  try {
    text = fs.readFileSync(path.join(absDir, '.gitignore'), 'utf8');
  } catch {}
  // Paths are case-sensitive here, as git has them on Linux.
  return { text, matcher: text === null ? null : ignore({ ignorecase: false }).add(text) };
}

const parentOf = (rel) => (rel.includes('/') ? rel.slice(0, rel.lastIndexOf('/')) : '');

/** Whether `rel` is excluded by the rules that `matcherOf(dir)` gives for its ancestors. */
function isIgnored(matcherOf, rel, isDir) {
  const chain = [];
  for (let dir = parentOf(rel); ; dir = parentOf(dir)) {
    chain.push(dir);
    if (dir === '') break;
  }
  let excluded = false;
  for (const dir of chain.reverse()) {
    const matcher = matcherOf(dir);
    if (!matcher) continue;
    const verdict = matcher.test((dir === '' ? rel : rel.slice(dir.length + 1)) + (isDir ? '/' : ''));
    if (verdict.ignored) excluded = true;
    else if (verdict.unignored) excluded = false;
  }
  return excluded;
}

module.exports = { readIgnoreRules, isIgnored, parentOf };
