'use strict';
// Path restrictions for a search, read as a ripgrep user writes them with -g: a glob that
// begins with "!" excludes; when several globs match a path, the last one decides; with at least
// one including glob, a file that none matches is left out. A glob without a slash matches a
// name at any depth, directories' names included (so "!testdata" drops everything under a
// testdata directory); one with a slash matches the path from the root, and a leading "/"
// anchors it there; a trailing "/" matches directories only. A directory that a glob excludes
// takes everything under it along, whatever later globs say of the files.
const picomatch = require('picomatch');

const { BadParameterError } = require('../errors');

// What makes `glob` no glob (ripgrep's words), or null: a class or an alternation left open.
function flawOf(glob) {
  let classFrom = -1; // where the open class's members begin
  let groups = 0;
  for (let i = 0; i < glob.length; i++) {
    const c = glob[i];
    if (c === '\\') i++;
    else if (classFrom !== -1) {
      // A "]" first among the members is one of them.
      if (c === ']' && i > classFrom) classFrom = -1;
    } else if (c === '[') classFrom = '!^'.includes(glob[i + 1]) ? i + 2 : i + 1;
    else if (c === '{') groups++;
    else if (c === '}' && groups > 0) groups--;
  }
  if (classFrom !== -1) return "unclosed character class; missing ']'";
  if (groups > 0) return "unclosed alternate group; missing '}'";
  return null;
}

/** Throws BadParameterError when `glob` (a leading "!" excludes) is not a glob. */
function checkGlob(glob) {
  const flaw = flawOf(glob.startsWith('!') ? glob.slice(1) : glob);
  if (flaw !== null) throw new BadParameterError(`error parsing glob "${glob}": ${flaw}`);
}

function compileRule(glob) {
  const exclude = glob.startsWith('!');
  let pattern = exclude ? glob.slice(1) : glob;
  const directoriesOnly = pattern.endsWith('/');
  if (directoriesOnly) pattern = pattern.replace(/\/+$/, '');
  const anchored = pattern.startsWith('/');
  if (anchored) pattern = pattern.replace(/^\/+/, '');
  return { exclude, directoriesOnly, wholePath: anchored || pattern.includes('/'), match: picomatch(pattern, { dot: true }) };
}

// The last rule that matches the entry at `path` (named `name`; a directory when `isDir`):
// 'include', 'exclude', or null when none does.
function decide(rules, path, name, isDir) {
  let verdict = null;
  for (const rule of rules) {
    if (rule.directoriesOnly && !isDir) continue;
    if (rule.match(rule.wholePath ? path : name)) verdict = rule.exclude ? 'exclude' : 'include';
  }
  return verdict;
}

/** A predicate over root-relative paths ("/"-separated), or null when there are no globs. */
function compileGlobs(globs) {
  if (globs.length === 0) return null;
  const rules = globs.map(compileRule);
  const anyInclude = rules.some((rule) => !rule.exclude);
  const excludedDirs = new Map(); // directory path -> whether a glob excludes it or a parent
  const dirExcluded = (dir) => {
    let known = excludedDirs.get(dir);
    if (known === undefined) {
      const slash = dir.lastIndexOf('/');
      known = (slash !== -1 && dirExcluded(dir.slice(0, slash))) || decide(rules, dir, dir.slice(slash + 1), true) === 'exclude';
      excludedDirs.set(dir, known);
    }
    return known;
  };
  return (path) => {
    const slash = path.lastIndexOf('/');
    if (slash !== -1 && dirExcluded(path.slice(0, slash))) return false;
    const verdict = decide(rules, path, path.slice(slash + 1), false);
    return verdict === null ? !anyInclude : verdict === 'include';
  };
}

module.exports = { compileGlobs, checkGlob };
