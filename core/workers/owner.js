'use strict';
// Which share of `shares` holds a file: a hash of its path spreads the files evenly. The main
// thread sends each file to its owner; a worker taking files from a cache saved by another
// number of workers keeps those it owns.

/** The share (0 to shares - 1) that holds `rel`. */
function ownerOf(rel, shares) {
  let hash = 0x811c9dc5;
  for (let i = 0; i < rel.length; i++) hash = Math.imul(hash ^ rel.charCodeAt(i), 0x01000193);
  return (hash >>> 0) % shares;
}

module.exports = { ownerOf };
