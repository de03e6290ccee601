'use strict';
// Where a project's saved index lives: $XDG_CACHE_HOME/nuvra-search/{hash of the root}/, else
// ~/.cache/nuvra-search/{hash}/, private to the user (mode 0700). A directory that another user
// owns, or that others may read or write, is never used.
const fs = require('fs');
const os = require('os');
const path = require('path');

const { socketPathForRoot } = require('../project');

/** The cache directory for `root` under the environment `env` (not created). */
function cacheDirFor(root, env) {
  const base = env.XDG_CACHE_HOME && path.isAbsolute(env.XDG_CACHE_HOME) ? env.XDG_CACHE_HOME : path.join(env.HOME || os.homedir(), '.cache');
  const hash = path.basename(socketPathForRoot(root), '.sock').replace(/^nuvra-search-/, '');
  return path.join(base, 'nuvra-search', hash);
}

// Creates `dir` with mode 0700 when missing; true when it is a directory of this user that no
// one else may read or write.
function privateDir(dir) {
  try {
    fs.mkdirSync(dir, { mode: 0o700 });
  } catch (error) {
    if (error.code !== 'EEXIST') return false;
  }
  try {
    const stat = fs.lstatSync(dir);
    return stat.isDirectory() && stat.uid === process.getuid() && (stat.mode & 0o077) === 0;
  } catch {
    return false;
  }
}

/** Makes the cache directory of `root` ready; returns its path, or null when none can be used. */
function openCacheDir(root, env) {
  const dir = cacheDirFor(root, env);
  const parent = path.dirname(dir);
  try {
    fs.mkdirSync(path.dirname(parent), { recursive: true, mode: 0o700 });
  } catch {
    return null;
  }
  return privateDir(parent) && privateDir(dir) ? dir : null;
}

module.exports = { cacheDirFor, openCacheDir };
