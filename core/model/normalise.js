'use strict';
// Vectors to unit length, in place, so that a dot product is a cosine.

/** Scales each of the `count` rows of `values` (rows of `dimensions`) to length 1; returns `values`. */
function normaliseRows(values, dimensions) {
  for (let start = 0; start < values.length; start += dimensions) {
    let norm = 0;
    for (let k = 0; k < dimensions; k++) norm += values[start + k] ** 2;
    norm = Math.sqrt(norm) || 1;
    for (let k = 0; k < dimensions; k++) values[start + k] /= norm;
  }
  return values;
}

module.exports = { normaliseRows };
