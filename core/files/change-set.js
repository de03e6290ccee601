'use strict';
// What a scan of the tree found changed: for each path, load it (new or changed) or drop it.
// A path named twice in one scan ends in the state named last.

class ChangeSet {
  constructor() {
    this.actions = new Map(); // relative path -> 'load' | 'drop'
  }

  load(rel) {
    this.actions.set(rel, 'load');
  }

  drop(rel) {
    this.actions.set(rel, 'drop');
  }

  get size() {
    return this.actions.size;
  }

  /** The paths to load and the paths to drop. */
  split() {
    const toLoad = [];
    const toDrop = [];
    for (const [rel, action] of this.actions) (action === 'load' ? toLoad : toDrop).push(rel);
    return { toLoad, toDrop };
  }
}

module.exports = { ChangeSet };
