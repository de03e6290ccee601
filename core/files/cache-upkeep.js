'use strict';
// Keeps the cache directory in bounds. A project's folder holds one file per share
// ("share-{i}-of-{n}.idx") and, while a save runs, its temporary files; the folders of all
// projects together stay under a size a user can set (NUVRA_SEARCH_CACHE_LIMIT), the least
// recently used going first. Only names of this layout are ever removed.
const fs = require('fs');
const path = require('path');

const SHARE_FILE = /^share-(\d+)-of-(\d+)\.idx$/;
// A save's temporary file: the share file's name, the writer's process id, a random part.
const TEMPORARY = /^share-\d+-of-\d+\.idx\.(\d+)\.[0-9a-z]+\.tmp$/;
const PROJECT_DIR = /^[0-9a-f]{16}$/;

const DEFAULT_LIMIT = 5 * 2 ** 30; // a few large projects (one of 80,000 files takes about 2 GiB)
const UNITS = { '': 1 << 20, K: 1 << 10, M: 1 << 20, G: 2 ** 30, T: 2 ** 40 };

/** The name of the file that share `i` of `shares` saves to. */
const shareFileName = (i, shares) => `share-${i}-of-${shares}.idx`;

/** The share files in `dir` by the number of shares they were saved for: shares -> [names]. */
function savedSets(dir) {
  const sets = new Map();
  for (const name of listing(dir)) {
    const match = SHARE_FILE.exec(name);
    if (match === null) continue;
    const shares = Number(match[2]);
    sets.set(shares, [...(sets.get(shares) ?? []), name]);
  }
  return sets;
}

function listing(dir) {
  try {
    return fs.readdirSync(dir);
  } catch {
    return [];
  }
}

// Removes the files `names` of `dir`; returns { files, bytes } removed.
function removeFiles(dir, names) {
  const removed = { files: 0, bytes: 0 };
  for (const name of names) {
    try {
      const { size } = fs.lstatSync(path.join(dir, name));
      fs.unlinkSync(path.join(dir, name));
      removed.files++;
      removed.bytes += size;
    } catch {}
  }
  return removed;
}

const running = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
};

/** Removes the temporary files of saves whose process has gone (killed midway): { files, bytes }. */
function removeStaleTemporaries(dir) {
  return removeFiles(
    dir,
    listing(dir).filter((name) => {
      const match = TEMPORARY.exec(name);
      return match !== null && !running(Number(match[1]));
    }),
  );
}

/** Removes the share files of `dir` saved for another number of shares than `shares`. */
function removeSuperseded(dir, shares) {
  const names = [];
  for (const [count, files] of savedSets(dir)) if (count !== shares) names.push(...files);
  return removeFiles(dir, names);
}

/**
 * The bound in bytes that `text` (NUVRA_SEARCH_CACHE_LIMIT) sets: a number of MiB, or a number
 * with a unit (K, M, G, T, powers of 1024, "B" and "iB" allowed after it); 0 for none
 * (Infinity). Unset: DEFAULT_LIMIT. Throws on anything else.
 */
function cacheLimitOf(text) {
  if (text === undefined || text === '') return DEFAULT_LIMIT;
  const match = /^\s*(\d+(?:\.\d+)?)\s*([KMGT]?)(?:i?B)?\s*$/i.exec(text);
  if (match === null) throw new Error(`"${text}" is not a size (say 500M or 5G)`);
  const bytes = Number(match[1]) * UNITS[match[2].toUpperCase()];
  return bytes === 0 ? Infinity : bytes;
}

/** Marks the project folder `dir` as just used. */
function markUsed(dir) {
  const now = new Date();
  try {
    fs.utimesSync(dir, now, now);
  } catch {}
}

// The bytes of the files in the project folder `dir`.
function folderBytes(dir) {
  let bytes = 0;
  for (const name of listing(dir)) {
    try {
      const stat = fs.lstatSync(path.join(dir, name));
      if (stat.isFile()) bytes += stat.size;
    } catch {}
  }
  return bytes;
}

/**
 * Removes the least recently used project folders beside `dir` (a project's cache folder, kept
 * whatever its size) until all of them together take at most `limit` bytes. Returns
 * { projects, bytes } removed and the `total` left.
 */
function boundCaches(dir, limit) {
  const base = path.dirname(dir);
  const folders = [];
  let total = 0;
  for (const name of listing(base)) {
    if (!PROJECT_DIR.test(name)) continue;
    const folder = path.join(base, name);
    let stat;
    try {
      stat = fs.lstatSync(folder);
    } catch {
      continue;
    }
    if (!stat.isDirectory() || stat.uid !== process.getuid()) continue;
    const bytes = folderBytes(folder);
    total += bytes;
    if (folder !== dir) folders.push({ folder, bytes, used: stat.mtimeMs });
  }
  folders.sort((a, b) => a.used - b.used);
  const removed = { projects: 0, bytes: 0, total };
  for (const { folder, bytes } of folders) {
    if (removed.total <= limit) break;
    try {
      fs.rmSync(folder, { recursive: true, force: true });
    } catch {
      continue;
    }
    removed.projects++;
    removed.bytes += bytes;
    removed.total -= bytes;
  }
  return removed;
}

module.exports = { DEFAULT_LIMIT, shareFileName, savedSets, removeStaleTemporaries, removeSuperseded, cacheLimitOf, markUsed, boundCaches };
