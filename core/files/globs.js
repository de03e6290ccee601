'use strict';
// Path restrictions for a search: a path passes when it matches at least one glob. A glob without a slash
// matches the file name at any depth, as in .gitignore.
const picomatch = require('picomatch');

/** A predicate over root-relative paths ("/"-separated), or null when there are no globs. */
function compileGlobs(globs) {
  if (globs.length === 0) return null;
  const matchers = globs.map((glob) => picomatch(glob, { dot: true, basename: !glob.includes('/') }));
  return (path) => matchers.some((match) => match(path));
}

module.exports = { compileGlobs };
