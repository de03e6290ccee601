'use strict';
// Of the results ordered so far, no more than a few chunks of one file in the first ten, and
// fewer of one name: ten overloads or impl blocks of one file (impl Deserialize for bool, for
// u8...) that repeat the query's words would fill them above the definition in another file
// that a reader wants. The file's further chunks come just below the tenth place, unless
// nothing else matches. A file's chunks of different names are often the answer's siblings in
// the file that holds it (mm/oom_kill.c), so they may take more of the places.
const { addSignal } = require('../rank/signals');

const PLACES = 10; // the places the rule keeps varied
const MAX_PER_FILE = 7; // chunks of one file among them, at most
const MAX_PER_NAME = 2; // chunks of one file and one name (overloads, impl blocks) among them, at most

/**
 * `results` (ordered, best first) with each file's chunks past its first MAX_PER_FILE among the
 * first PLACES, and past its first MAX_PER_NAME of one name, moved just below them, in their
 * order, as long as other chunks can take their places; each place keeps its score (what a
 * moved result gains or loses is the signal "diversity", and one moved down was placed by it).
 */
function diversify(results) {
  const counts = new Map();
  const kept = [];
  const deferred = [];
  let next = 0;
  for (; next < results.length && kept.length < PLACES; next++) {
    const result = results[next];
    const count = counts.get(result.path) ?? 0;
    const named = `${result.path}\0${result.name}`;
    const countNamed = counts.get(named) ?? 0;
    const keep = count < MAX_PER_FILE && (result.name === '' || countNamed < MAX_PER_NAME);
    if (keep) {
      counts.set(result.path, count + 1);
      counts.set(named, countNamed + 1);
    }
    (keep ? kept : deferred).push(result);
  }
  if (deferred.length === 0) return results;
  const order = [...kept, ...deferred];
  const scores = order.map((_, i) => results[i].score);
  order.forEach((result, i) => {
    const score = scores[i];
    if (result === results[i]) return;
    addSignal(result, 'diversity', score - result.score, { stage: i >= kept.length ? 'diversity' : undefined });
    result.score = score;
  });
  return [...order, ...results.slice(next)];
}

module.exports = { diversify, MAX_PER_FILE, MAX_PER_NAME };
