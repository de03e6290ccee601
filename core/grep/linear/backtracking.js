'use strict';
// Which expressions V8's backtracking engine runs in bounded time per line. It is many times
// faster than the linear-time engine on short lines, but an expression whose repetitions can
// share out the same characters in many ways (nested, "(\w+)+", or one after another over the
// same characters, "\w*\w*x") takes time exponential or of a high power in the line's length.
// An expression is left to it when at most one repetition is ambiguous, and no long one comes
// after it: a repetition is not ambiguous when what follows it cannot start with what it
// repeats (then giving back characters fails at once), or when nothing follows it. Each line
// then costs at most its length squared, and lines are bounded in length on that engine
// (lines.js).
const MAX_BRANCHES = 64; // ways the optional pieces of one line's match may be chosen

const isAssertion = (node) => node.t === 'bol' || node.t === 'eol' || node.t === 'word' || node.t === 'look';

function overlaps(x, y) {
  let i = 0;
  let j = 0;
  while (i < x.length && j < y.length) {
    if (x[i][1] < y[j][0]) i++;
    else if (y[j][1] < x[i][0]) j++;
    else return true;
  }
  return false;
}

// A piece that matches one way or not at all: a set; a sequence of such pieces and assertions;
// a choice among such sequences whose first characters differ (one surrogate pair or another).
// Returns the ranges its first character is in, or null when it is not such a piece.
function firstOfDeterminate(node) {
  if (node.t === 'set') return node.r;
  if (isAssertion(node)) return [];
  if (node.t === 'cat') {
    let first = null;
    for (const item of node.a) {
      const itemFirst = firstOfDeterminate(item);
      if (itemFirst === null) return null;
      if (first === null && !isAssertion(item)) first = itemFirst;
    }
    return first ?? [];
  }
  if (node.t === 'alt') {
    const firsts = [];
    for (const branch of node.a) {
      const first = firstOfDeterminate(branch);
      if (first === null || first.length === 0) return null;
      if (firsts.some((other) => overlaps(other, first))) return null;
      firsts.push(first);
    }
    return firsts.flat().sort((a, b) => a[0] - b[0]);
  }
  return null;
}

// The pieces of a sequence, groups that repeat nothing opened up.
function flatten(node, out = []) {
  if (node.t === 'cat') for (const item of node.a) flatten(item, out);
  else out.push(node);
  return out;
}

/**
 * Whether the backtracking engine runs `tree` (syntax.js) in time bounded by a line's length
 * squared.
 */
function backtracksSafely(tree) {
  let branches = 1;
  // The ambiguous repetitions of one way through the expression, or Infinity.
  function sequence(node) {
    if (node.t === 'alt') return Math.max(...node.a.map(sequence));
    const items = flatten(node);
    let ambiguous = 0;
    for (let k = 0; k < items.length; k++) {
      const item = items[k];
      if (item.t === 'alt') {
        // A choice in the middle: fine when each branch repeats nothing.
        if (item.a.some((branch) => flatten(branch).some((piece) => piece.t === 'rep'))) return Infinity;
        branches *= item.a.length;
        continue;
      }
      if (item.t === 'look' && flatten(item.a).some((piece) => piece.t === 'rep' || piece.t === 'alt')) {
        if (firstOfDeterminate(item.a) === null) return Infinity;
      }
      if (item.t !== 'rep') continue;
      const body = firstOfDeterminate(item.a);
      if (body === null || item.a.t === 'rep') return Infinity;
      if (item.max === item.min) continue;
      const next = items[k + 1];
      // What follows may be left out: what comes after it is not looked at, so it counts as anything.
      const follow = next === undefined || isAssertion(next) ? [] : next.t === 'rep' && next.min === 0 ? null : firstOfDeterminate(next.t === 'rep' ? next.a : next);
      const long = item.max === Infinity || item.max - item.min > 1;
      // After an ambiguous repetition, each of its choices runs a later long one again.
      if (long && ambiguous > 0) return Infinity;
      if (follow !== null && !overlaps(body, follow)) continue;
      if (long) ambiguous++;
      else branches *= 2;
    }
    return ambiguous;
  }
  return sequence(tree) <= 1 && branches <= MAX_BRANCHES;
}

module.exports = { backtracksSafely };
