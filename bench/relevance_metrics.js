'use strict';
// How the relevance benches score a ranked answer against a query's expected answers.

// An expected name written with its owner ("DBImpl::Write", "tablex.deepcompare") is met by a
// result named so, or by the last part alone, which is how a parser names a member.
const namesMatch = (shown, expected) => shown === expected || expected.split(/::|[.:]/).pop() === shown;

// NDCG of the first 10 of `list`, each item that `matches` of gain 1, against `relevant` (how
// many items could match: an ideal list puts them all first).
function ndcgAt10(list, matches, relevant) {
  const gain = (at) => 1 / Math.log2(at + 2);
  let dcg = 0;
  list.slice(0, 10).forEach((item, at) => {
    if (matches(item)) dcg += gain(at);
  });
  let ideal = 0;
  for (let at = 0; at < Math.min(relevant, 10); at++) ideal += gain(at);
  return ideal === 0 ? 0 : dcg / ideal;
}

module.exports = { namesMatch, ndcgAt10 };
