'use strict';
// A full collection, for a build that has just let go of hundreds of megabytes of typed arrays
// and is about to make as many: V8 gives a dead array's memory back only when it collects,
// and left to itself it often has not by the time the new arrays are filled.
const v8 = require('v8');
const vm = require('vm');

let gc; // V8's collector, reached through a fresh context (a thread's own scope never sees it); null where it cannot be

function collectNow() {
  if (gc === undefined) {
    try {
      if (vm.runInNewContext('typeof gc') !== 'function') v8.setFlagsFromString('--expose-gc');
      gc = vm.runInNewContext('gc');
    } catch {
      gc = null;
    }
  }
  gc?.();
}

module.exports = { collectNow };
