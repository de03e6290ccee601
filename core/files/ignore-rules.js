'use strict';
// Ignore rules, as git and ripgrep read them: each directory's .gitignore, .ignore and .rgignore
// (later files taking precedence), the repository's .git/info/exclude at its top (lowest
// precedence), and the ignore files of the directories above the project root up to the top
// of the repository that holds it. The verdict on a path is that of the rules nearest to it:
// deeper files win, and a "!" rule takes a path back.
const fs = require('fs');
const path = require('path');
const ignore = require('ignore');

const IGNORE_FILES = ['.gitignore', '.ignore', '.rgignore'];

function readText(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return null;
  }
}

// Paths are case-sensitive here, as git has them on Linux.
const matcherOf = (text) => ignore({ ignorecase: false }).add(text);

/**
 * The rules of the directory `absDir`: { text, matcher }, text null when it has none. `before`
 * is text that its own files come after (the repository's exclude file at its top). `names`,
 * when given, are the names the directory holds: only the ignore files among them are read
 * (most directories have none, and a file that is not there costs a failed open).
 */
function readIgnoreRules(absDir, before = null, names = null) {
  const texts = before === null ? [] : [before];
  for (const name of IGNORE_FILES) {
    if (names !== null && !names.has(name)) continue;
    const text = readText(path.join(absDir, name));
    if (text !== null) texts.push(text);
  }
  if (texts.length === 0) return { text: null, matcher: null };
  const text = texts.join('\n');
  return { text, matcher: matcherOf(text) };
}

// The directory of the repository that holds `dir` (the nearest one with a .git entry), or null.
function repositoryTop(dir) {
  for (let at = dir; ; at = path.dirname(at)) {
    if (fs.existsSync(path.join(at, '.git'))) return at;
    if (path.dirname(at) === at) return null;
  }
}

// The repository's own exclude file, or null.
const excludeFile = (top) => readText(path.join(top, '.git', 'info', 'exclude'));

/**
 * The rules that apply to the project at `root` from outside it: for each directory from the
 * repository's top down to the root's parent, { prefix, matcher }, where prefix turns a
 * root-relative path into one relative to that directory; and `rootBefore`, the text the root's
 * own rules come after (the exclude file, when the root is the repository's top).
 */
function outerRules(root) {
  const top = repositoryTop(root);
  if (top === null) return { outer: [], rootBefore: null };
  if (top === root) return { outer: [], rootBefore: excludeFile(top) };
  const outer = [];
  const chain = [];
  for (let dir = path.dirname(root); ; dir = path.dirname(dir)) {
    chain.push(dir);
    if (dir === top || path.dirname(dir) === dir) break;
  }
  for (const dir of chain.reverse()) {
    const rules = readIgnoreRules(dir, dir === top ? excludeFile(top) : null);
    if (rules.matcher !== null) outer.push({ prefix: `${path.relative(dir, root)}/`, matcher: rules.matcher });
  }
  return { outer, rootBefore: null };
}

const parentOf = (rel) => (rel.includes('/') ? rel.slice(0, rel.lastIndexOf('/')) : '');

/**
 * Whether `rel` is excluded by the `outer` rules (see outerRules) and then by the rules that
 * `matcherOf(dir)` gives for its ancestors inside the project.
 */
function isIgnored(outer, matcherOfDir, rel, isDir) {
  let excluded = false;
  const decide = (matcher, relative) => {
    const verdict = matcher.test(relative + (isDir ? '/' : ''));
    if (verdict.ignored) excluded = true;
    else if (verdict.unignored) excluded = false;
  };
  for (const { prefix, matcher } of outer) decide(matcher, prefix + rel);
  const chain = [];
  for (let dir = parentOf(rel); ; dir = parentOf(dir)) {
    chain.push(dir);
    if (dir === '') break;
  }
  for (const dir of chain.reverse()) {
    const matcher = matcherOfDir(dir);
    if (matcher) decide(matcher, dir === '' ? rel : rel.slice(dir.length + 1));
  }
  return excluded;
}

module.exports = { readIgnoreRules, outerRules, isIgnored, parentOf };
