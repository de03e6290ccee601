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

// The verdict of rules that say nothing about a path.
const NO_VERDICT = Object.freeze({ ignored: false, unignored: false });
// The verdict of rules on a path that they ignored (or that lies below one they ignored), but
// that deeper rules took back.
const TAKEN_BACK = Object.freeze({ ignored: false, unignored: false, takenBack: true });

/**
 * The verdicts of a scope's levels on a directory (as judge() leaves them), once the directory
 * is known to be searched: a level that ignored it was overruled by a deeper one that took it
 * back, and judges what it holds as TAKEN_BACK says.
 */
const takenBack = (verdicts) => verdicts.map((verdict) => (verdict?.ignored ? TAKEN_BACK : verdict));

// What any name matched by the glob `segment` (one path segment of a rule, as the `ignore`
// package reads it) must hold: { prefix, suffix, parts }, the literal text before its first
// wildcard, after its last one, and every literal run between; or null when that cannot be
// told simply (escapes, an unclosed class), in which case the rule may match any name.
function literalsOf(segment) {
  if (segment.includes('\\') || segment === '') return null;
  const runs = [];
  let run = '';
  let wild = false;
  for (let i = 0; i < segment.length; i++) {
    const c = segment[i];
    if (c === '*' || c === '?' || c === '[') {
      if (c === '[') {
        // The class ends at the first "]" after it, as the package reads it.
        const close = segment.indexOf(']', i + 1);
        if (close === -1) return null;
        i = close;
      }
      runs.push(run);
      run = '';
      wild = true;
    } else run += c;
  }
  runs.push(run);
  if (!wild) return { exact: run };
  return { prefix: runs[0], suffix: runs[runs.length - 1], parts: runs.slice(1, -1).filter((part) => part !== '') };
}

/**
 * One directory's ignore rules: the `ignore` package's matcher, which decides, behind a quick
 * test of the names that some rule could match at all (a tree's rules are mostly "*.o" and
 * "build/", and most paths match none: the matcher would try every rule on every path).
 */
class IgnoreRules {
  constructor(text) {
    // Paths are case-sensitive here, as git has them on Linux.
    this.matcher = ignore({ ignorecase: false }).add(text);
    this.anyName = false; // a rule that may match any name
    this.exact = new Set(); // names that rules spell out whole
    this.byLastChar = new Map(); // last character of a rule's literal ending -> its literals
    this.unended = []; // literals of rules that end with a wildcard
    for (const line of text.split(/\r?\n/)) this.learn(line);
  }

  // Takes in the line of a rule: what a name must hold for the rule to match it.
  learn(line) {
    if (line === '' || line.startsWith('#') || /^\s+$/.test(line)) return;
    let pattern = line.startsWith('!') ? line.slice(1) : line;
    pattern = pattern.replace(/^\\[!#]/, (escaped) => escaped[1]).replace(/^\uFEFF/, '');
    if (!pattern.includes('\\')) pattern = pattern.replace(/\s+$/, '');
    const segments = pattern.split('/');
    while (segments.length > 1 && segments[segments.length - 1] === '') segments.pop();
    // A "[" left open in a segment makes the package read the rest of the rule otherwise.
    const unclosed = segments.some((segment) => segment.lastIndexOf('[') > segment.lastIndexOf(']'));
    const literals = unclosed ? null : literalsOf(segments[segments.length - 1]);
    if (literals === null) this.anyName = true;
    else if (literals.exact !== undefined) this.exact.add(literals.exact);
    else if (literals.suffix === '') this.unended.push(literals);
    else {
      const last = literals.suffix.charCodeAt(literals.suffix.length - 1);
      if (!this.byLastChar.has(last)) this.byLastChar.set(last, []);
      this.byLastChar.get(last).push(literals);
    }
  }

  // Whether some rule could match a path whose last segment is `name`.
  mayMatch(name) {
    if (this.anyName || this.exact.has(name)) return true;
    const fits = ({ prefix, suffix, parts }) =>
      name.length >= prefix.length + suffix.length &&
      name.startsWith(prefix) &&
      name.endsWith(suffix) &&
      parts.every((part) => name.includes(part));
    const ended = this.byLastChar.get(name.charCodeAt(name.length - 1));
    return (ended !== undefined && ended.some(fits)) || this.unended.some(fits);
  }

  /**
   * The verdict of these rules on `relative` (a path relative to their directory): { ignored,
   * unignored }, as the matcher's test() gives it. `parent` is their verdict on the directory
   * that holds it (null when that is their own): a path inside an ignored directory is
   * ignored, and otherwise only a rule that matches the path itself decides. A directory that
   * these rules ignore but deeper ones take back (see takenBack) is no longer ignored for what
   * it holds: the paths below it are tested alone, not through their parents, and say so.
   */
  judge(relative, isDir, parent) {
    if (parent !== null && parent.ignored) return parent;
    const alone = parent !== null && parent.takenBack === true;
    if (!this.mayMatch(relative.slice(relative.lastIndexOf('/') + 1))) return alone ? TAKEN_BACK : NO_VERDICT;
    const target = relative + (isDir ? '/' : '');
    if (!alone) return this.matcher.test(target);
    // The matcher's test of one path without its parents (the package has no public one).
    const verdict = typeof this.matcher._testOne === 'function' ? this.matcher._testOne(target, true) : this.matcher.test(target);
    return verdict.ignored ? verdict : TAKEN_BACK;
  }
}

/**
 * The text of the ignore rules of the directory `absDir`, or null when it has none. `before` is
 * text that its own files come after (the repository's exclude file at its top). `names`, when
 * given, are the names the directory holds: only the ignore files among them are read (most
 * directories have none, and a file that is not there costs a failed open).
 */
function readIgnoreText(absDir, before = null, names = null) {
  const texts = before === null ? [] : [before];
  for (const name of IGNORE_FILES) {
    if (names !== null && !names.has(name)) continue;
    const text = readText(path.join(absDir, name));
    if (text !== null) texts.push(text);
  }
  return texts.length === 0 ? null : texts.join('\n');
}

/** The rules of `text` (from readIgnoreText), or null for none. */
const rulesOf = (text) => (text === null ? null : new IgnoreRules(text));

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
 * repository's top down to the root's parent, { prefix, rules }, where prefix turns a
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
    const rules = rulesOf(readIgnoreText(dir, dir === top ? excludeFile(top) : null));
    if (rules !== null) outer.push({ prefix: `${path.relative(dir, root)}/`, rules });
  }
  return { outer, rootBefore: null };
}

const parentOf = (rel) => (rel.includes('/') ? rel.slice(0, rel.lastIndexOf('/')) : '');

/**
 * A directory's ignore scope: the rules that judge its entries, from the outermost to its own,
 * each as { rules, prefix, strip } (a root-relative path `rel` is `prefix + rel.slice(strip)`
 * to them), and `verdicts`, their verdicts on the directory itself (null for its own rules).
 */
function rootScope(outer, own) {
  const levels = outer.map(({ prefix, rules }) => ({ rules, prefix, strip: 0 }));
  // The project root as the outer rules see it: a directory, whose parents they judge too.
  const verdicts = outer.map(({ prefix, rules }) => rules.matcher.test(prefix));
  return withOwnRules({ levels, verdicts }, own, 0);
}

/** The scope of the directory `dir`, judged `verdicts` by its parent's scope (see judge). */
function childScope(parentScope, dir, verdicts, own) {
  return withOwnRules({ levels: parentScope.levels, verdicts }, own, dir.length + 1);
}

function withOwnRules({ levels, verdicts }, own, strip) {
  if (own === null) return { levels, verdicts };
  return { levels: [...levels, { rules: own, prefix: '', strip }], verdicts: [...verdicts, null] };
}

/**
 * Whether the entry `rel` of the scope's directory is excluded: the rules nearest to it that
 * have a verdict decide. When `verdicts` is given, each level's verdict is left in it (those of
 * a directory make its scope).
 */
function judge(scope, rel, isDir, verdicts = null) {
  let excluded = false;
  const { levels } = scope;
  for (let i = 0; i < levels.length; i++) {
    const { rules, prefix, strip } = levels[i];
    const verdict = rules.judge(prefix + (strip === 0 ? rel : rel.slice(strip)), isDir, scope.verdicts[i]);
    if (verdicts !== null) verdicts.push(verdict);
    if (verdict.ignored) excluded = true;
    else if (verdict.unignored) excluded = false;
  }
  return excluded;
}

module.exports = { IgnoreRules, readIgnoreText, rulesOf, outerRules, rootScope, childScope, judge, parentOf, takenBack };
