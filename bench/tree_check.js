'use strict';
// A benchmark's tree checked before it is measured: a tree that is missing, or whose top
// .gitignore still holds the two lines Debian's linux-source package adds ("/*" and
// "!/debian/", which leave nothing to search), would be measured as an empty project.
const fs = require('node:fs');
const path = require('node:path');

/** Throws, saying what to do, when `tree` cannot be measured as it stands. */
function checkTree(tree) {
  if (!fs.statSync(tree, { throwIfNoEntry: false })?.isDirectory()) throw new Error(`${tree}: no such directory`);
  let ignore = '';
  try {
    ignore = fs.readFileSync(path.join(tree, '.gitignore'), 'utf8');
  } catch {}
  const lines = new Set(ignore.split('\n'));
  if (lines.has('/*') && lines.has('!/debian/')) {
    throw new Error(`${tree}: its .gitignore ignores every file: remove its lines "/*" and "!/debian/" (bench/grep_bench.py does so when it unpacks the tree)`);
  }
}

module.exports = { checkTree };
