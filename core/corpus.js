'use strict';
// The project's files in memory: every file under the root that .gitignore files (nested ones
// included) do not exclude, outside .git, not binary and at most 1 MiB. The main thread walks
// and watches the tree; the files' text is spread over worker threads that load and search
// their shares in parallel. Directories that changed are read again before the next search.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { Worker } = require('worker_threads');
const ignore = require('ignore');

const { truncateGroup } = require('./grep');
const { compareChunks } = require('./rank-index');
const { tokenize } = require('./tokenize');

const MAX_FILE_SIZE = 1 << 20;

const joinRel = (dir, name) => (dir === '' ? name : `${dir}/${name}`);
const parentRel = (rel) => (rel.includes('/') ? rel.slice(0, rel.lastIndexOf('/')) : '');

/** One worker thread holding a share of the files, spoken to by request and answer. */
class Share {
  constructor(root) {
    this.worker = new Worker(path.join(__dirname, 'corpus-worker.js'), {
      workerData: { root, maxFileSize: MAX_FILE_SIZE },
    });
    this.pending = new Map();
    this.nextId = 0;
    this.worker.on('message', (message) => {
      const { resolve, reject } = this.pending.get(message.id);
      this.pending.delete(message.id);
      if (message.error !== undefined) reject(new Error(message.error));
      else resolve(message);
    });
    // A worker that failed (out of memory, say) fails every request from then on, so that a
    // search answers with an error instead of waiting for ever.
    const fail = (error) => {
      this.failure = error;
      for (const { reject } of this.pending.values()) reject(error);
      this.pending.clear();
    };
    this.worker.on('error', fail);
    this.worker.on('exit', (code) => fail(new Error(`a corpus worker ended with status ${code}`)));
  }

  request(message) {
    if (this.failure) return Promise.reject(this.failure);
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.worker.postMessage({ ...message, id });
    });
  }
}

/** Merges lists of file groups, each sorted by path, into one such list. */
function mergeByPath(lists) {
  const merged = [];
  const next = lists.map(() => 0);
  for (;;) {
    let best = -1;
    for (let i = 0; i < lists.length; i++) {
      if (next[i] < lists[i].length && (best === -1 || lists[i][next[i]].path < lists[best][next[best]].path)) best = i;
    }
    if (best === -1) return merged;
    merged.push(lists[best][next[best]++]);
  }
}

class Corpus {
  constructor(root, { workers = Math.min(8, os.availableParallelism?.() ?? os.cpus().length) } = {}) {
    this.root = root;
    this.shares = Array.from({ length: Math.max(1, workers) }, () => new Share(root));
    this.files = new Map(); // relative path -> { size, mtimeMs }
    this.dirs = new Map(); // relative dir -> { files, subdirs, rulesText, ignore, watcher }
    this.dirty = new Set(); // directories changed since they were last read
    this.watching = true; // false once a watch failed: then every directory is read again
    this.ready = this.load((changes) => this.scanDir('', changes));
    this.updated = this.ready; // the last refresh; each one waits for the one before
  }

  /**
   * Brings the files up to date with the disk. Refreshes run one after the other, so that a
   * search never overtakes the loading of a change that an earlier search saw.
   */
  refresh() {
    // A refresh that failed (a worker died) does not stop the ones after it from running.
    this.updated = this.updated.catch(() => {}).then(async () => {
      // Two turns of the check phase enclose one full poll phase: every file event queued by
      // now has been delivered to the watchers.
      await new Promise((resolve) => setImmediate(resolve));
      await new Promise((resolve) => setImmediate(resolve));
      const stale = this.watching ? [...this.dirty] : [...this.dirs.keys()];
      this.dirty.clear();
      await this.load((changes) => {
        for (const dir of stale) if (this.dirs.has(dir)) this.rescanDir(dir, changes);
      });
    });
    return this.updated;
  }

  /**
   * Every line that matches `search` ({ pattern, fixedString, globs, maxMatches,
   * contextLines }), file by file in path order (see grep): { groups, total, truncated }.
   */
  async grep(search) {
    const cap = search.maxMatches;
    // One more than the cap tells whether the cap cut the list.
    const asked = { ...search, maxMatches: cap === undefined ? undefined : cap + 1 };
    const answers = await Promise.all(this.shares.map((share) => share.request({ type: 'grep', search: asked })));
    const groups = [];
    let total = 0;
    let truncated = false;
    for (const group of mergeByPath(answers.map((answer) => answer.groups))) {
      if (cap !== undefined && total + group.lines.length > cap) {
        truncated = true;
        if (cap > total) groups.push(truncateGroup(group, cap - total));
        total = cap;
        break;
      }
      groups.push(group);
      total += group.lines.length;
    }
    return { groups, total, truncated };
  }

  /**
   * The best `k` chunks for a ranked search ({ query, k, type, globs, pattern, fixedString,
   * resolution }), best first: BM25 over every share's statistics, then a merge of each
   * share's best.
   */
  async rank(search) {
    const terms = [...new Set(tokenize(search.query))];
    const parts = await Promise.all(this.shares.map((share) => share.request({ type: 'rankStats', terms })));
    const count = parts.reduce((n, p) => n + p.count, 0);
    const global = {
      count,
      avgLength: parts.reduce((n, p) => n + p.totalLength, 0) / Math.max(1, count),
      df: terms.map((_, i) => parts.reduce((n, p) => n + p.df[i], 0)),
    };
    const answers = await Promise.all(this.shares.map((share) => share.request({ type: 'rank', search: { ...search, terms, global } })));
    const results = answers.flatMap((answer) => answer.results);
    results.sort((a, b) => b.score - a.score || compareChunks(a, b));
    return results.slice(0, search.k);
  }

  close() {
    for (const dir of this.dirs.values()) dir.watcher?.close();
    for (const share of this.shares) share.worker.terminate();
  }

  // Runs `scan`, which reads directories and lists the files to load or drop in the changes it
  // is given, then hands the files to the shares that own them.
  async load(scan) {
    const changes = { toLoad: [], toDrop: [] };
    scan(changes);
    const { toLoad, toDrop } = changes;
    const split = (paths) => this.shares.map((_, i) => paths.filter((rel) => this.owner(rel) === i));
    const loads = split(toLoad);
    const drops = split(toDrop);
    await Promise.all(
      this.shares.map(async (share, i) => {
        if (drops[i].length > 0) await share.request({ type: 'drop', paths: drops[i] });
        if (loads[i].length > 0) {
          const { dropped } = await share.request({ type: 'load', paths: loads[i] });
          for (const rel of dropped) this.files.delete(rel);
        }
      }),
    );
  }

  // The share that holds `rel`: a hash of the path spreads the files evenly.
  owner(rel) {
    let hash = 0x811c9dc5;
    for (let i = 0; i < rel.length; i++) hash = Math.imul(hash ^ rel.charCodeAt(i), 0x01000193);
    return (hash >>> 0) % this.shares.length;
  }

  // Whether `rel` is excluded by the .gitignore files of its ancestors; deeper files win.
  ignored(rel, isDir) {
    const chain = [];
    for (let dir = parentRel(rel); ; dir = parentRel(dir)) {
      chain.push(dir);
      if (dir === '') break;
    }
    let excluded = false;
    for (const dir of chain.reverse()) {
      const rules = this.dirs.get(dir)?.ignore;
      if (!rules) continue;
      const relative = (dir === '' ? rel : rel.slice(dir.length + 1)) + (isDir ? '/' : '');
      const verdict = rules.test(relative);
      if (verdict.ignored) excluded = true;
      else if (verdict.unignored) excluded = false;
    }
    return excluded;
  }

  readRulesText(dir) {
    try {
      return fs.readFileSync(path.join(this.root, dir, '.gitignore'), 'utf8');
    } catch {
      return null;
    }
  }

  watch(dir) {
    if (!this.watching) return null;
    try {
      const watcher = fs.watch(path.join(this.root, dir), { persistent: false }, () => this.dirty.add(dir));
      watcher.on('error', () => this.dirty.add(dir));
      return watcher;
    } catch {
      this.watching = false; // out of watches: fall back to reading every directory
      return null;
    }
  }

  listDir(dir) {
    try {
      return fs.readdirSync(path.join(this.root, dir), { withFileTypes: true }).filter((d) => d.name !== '.git');
    } catch {
      return null;
    }
  }

  // Queues the file `rel` for loading when it is new or changed and small enough.
  considerFile(rel, changes) {
    let stat;
    try {
      stat = fs.statSync(path.join(this.root, rel));
    } catch {
      stat = null;
    }
    const known = this.files.get(rel);
    if (stat === null || stat.size > MAX_FILE_SIZE) {
      if (known) {
        this.files.delete(rel);
        changes.toDrop.push(rel);
      }
      return;
    }
    if (known && known.size === stat.size && known.mtimeMs === stat.mtimeMs) return;
    this.files.set(rel, { size: stat.size, mtimeMs: stat.mtimeMs });
    changes.toLoad.push(rel);
  }

  // Reads the directory `dir` and everything under it that is not excluded.
  scanDir(dir, changes) {
    const rulesText = this.readRulesText(dir);
    const entry = {
      files: new Set(),
      subdirs: new Set(),
      rulesText,
      // Paths are case-sensitive here, as git has them on Linux.
      ignore: rulesText === null ? null : ignore({ ignorecase: false }).add(rulesText),
      watcher: null,
    };
    this.dirs.set(dir, entry);
    entry.watcher = this.watch(dir);
    this.readEntries(dir, entry, this.listDir(dir) ?? [], changes);
  }

  removeDir(dir, changes) {
    const entry = this.dirs.get(dir);
    if (!entry) return;
    entry.watcher?.close();
    this.dirs.delete(dir);
    for (const rel of entry.files) {
      if (this.files.delete(rel)) changes.toDrop.push(rel);
    }
    for (const sub of entry.subdirs) this.removeDir(sub, changes);
  }

  // Reads `dir` again: new, changed and removed files and directories. A changed .gitignore
  // reads the whole subtree again, since it may change what is excluded anywhere below.
  rescanDir(dir, changes) {
    const entry = this.dirs.get(dir);
    const names = this.listDir(dir);
    if (names === null || this.readRulesText(dir) !== entry.rulesText) {
      this.removeDir(dir, changes);
      if (names !== null) this.scanDir(dir, changes);
      else if (dir !== '') this.dirs.get(parentRel(dir))?.subdirs.delete(dir);
      return;
    }
    this.readEntries(dir, entry, names, changes);
  }

  // Takes the listing `names` of `dir` into `entry`: new directories are scanned, files
  // considered, and what is no longer there dropped.
  readEntries(dir, entry, names, changes) {
    const files = new Set();
    const subdirs = new Set();
    for (const dirent of names) {
      const rel = joinRel(dir, dirent.name);
      if (dirent.isDirectory()) {
        if (this.ignored(rel, true)) continue;
        subdirs.add(rel);
        if (!this.dirs.has(rel)) this.scanDir(rel, changes);
      } else if (dirent.isFile() && !this.ignored(rel, false)) {
        files.add(rel);
        this.considerFile(rel, changes);
      }
    }
    for (const rel of entry.files) {
      if (!files.has(rel) && this.files.delete(rel)) changes.toDrop.push(rel);
    }
    for (const sub of entry.subdirs) {
      if (!subdirs.has(sub)) this.removeDir(sub, changes);
    }
    entry.files = files;
    entry.subdirs = subdirs;
  }
}

module.exports = { Corpus };
