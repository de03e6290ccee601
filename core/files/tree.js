'use strict';
// The project's tree as the server knows it: every directory under the root that .gitignore
// files do not exclude (never .git, never through a symbolic link), watched for changes, and
// every file in them with its stat and its admission verdict. A scan compares the tree with the
// disk and returns what changed as a ChangeSet; it never reads file contents.
const fs = require('fs');
const path = require('path');

const { VERDICT, holdsText, identityOf, sameIdentity: sameFile, verdictOfStat } = require('./admission');
const { ChangeSet } = require('./change-set');
const { decodeBytes, fsPath } = require('./names');
const { readIgnoreText, rulesOf, outerRules, rootScope, childScope, judge, parentOf, takenBack } = require('./ignore-rules');

const joinRel = (dir, name) => (dir === '' ? name : `${dir}/${name}`);
const sameIdentity = (a, b) => a.dev === b.dev && a.ino === b.ino;

class FileTree {
  /** `watch` false reads every directory again at each scan instead of watching them. */
  constructor(root, { watch = true } = {}) {
    this.root = root;
    this.files = new Map(); // relative path -> { size, mtimeMs, ctimeMs, ino, verdict }
    this.dirs = new Map(); // relative dir -> { dev, ino, files, subdirs, rulesText, scope, watcher }
    this.dirty = new Set(); // directories whose watcher saw a change since the last scan
    this.unread = []; // [dir, lstat] of directories found and not read yet, in this scan
    this.watching = watch;
    this.outOfWatches = false; // whether the system's watches ran out (see unwatched)
    this.countsKnown = null; // counts() until the files change
    // The ignore rules from outside the project (read once: a change there needs a restart).
    this.outside = outerRules(root);
  }

  /** Compares the tree with the disk; the first scan reads it all. Returns a ChangeSet. */
  scan() {
    this.countsKnown = null;
    const changes = new ChangeSet();
    const stat = this.lstat('');
    const known = this.dirs.get('');
    // A root that was deleted, or deleted and made again, is read afresh with new watches.
    if (known === undefined || stat === null || !stat.isDirectory() || !sameIdentity(known, stat)) {
      this.removeDir('', changes);
      this.dirty.clear();
      if (stat !== null && stat.isDirectory()) this.scanDir('', stat);
    } else {
      // A directory without a watch is read again each time.
      const stale = new Set(this.dirty);
      for (const [dir, entry] of this.dirs) if (entry.watcher === null) stale.add(dir);
      this.dirty.clear();
      for (const dir of stale) if (this.dirs.has(dir)) this.rescanDir(dir, changes);
    }
    while (this.unread.length > 0) this.readNextDir(changes);
    return changes;
  }

  /**
   * The first scan, which reads the whole tree, in slices of about `sliceMs` between which
   * other work runs (a large tree takes seconds); `onProgress(files)` hears how many files
   * are known after each slice. A later scan is scan() itself. Returns a ChangeSet.
   */
  async scanInSlices({ sliceMs = 20, onProgress = () => {} } = {}) {
    if (this.dirs.has('')) return this.scan();
    this.countsKnown = null;
    const changes = new ChangeSet();
    const stat = this.lstat('');
    if (stat === null || !stat.isDirectory()) return changes;
    this.scanDir('', stat);
    while (this.unread.length > 0) {
      const until = performance.now() + sliceMs;
      do this.readNextDir(changes);
      while (this.unread.length > 0 && performance.now() < until);
      onProgress(this.files.size);
      await new Promise((resolve) => setImmediate(resolve));
    }
    this.countsKnown = null;
    return changes;
  }

  /**
   * How many directories go without a watch because the system's watches ran out (the inotify
   * limit), or 0: changes there are found by reading them again at each scan.
   */
  unwatched() {
    if (!this.outOfWatches) return 0;
    let count = 0;
    for (const entry of this.dirs.values()) if (entry.watcher === null) count++;
    return count;
  }

  /** Records what a worker found when it read `rel`: { verdict, size, mtimeMs, ctimeMs, ino }. */
  settle(rel, found) {
    this.countsKnown = null;
    const known = this.files.get(rel);
    if (known === undefined) return;
    // An unreadable file keeps the stat the walker saw: it is tried again when that changes.
    if (found.verdict === VERDICT.UNREADABLE) known.verdict = found.verdict;
    else Object.assign(known, found);
  }

  /** The paths of the files admitted as text. */
  textFiles() {
    const paths = [];
    for (const [rel, file] of this.files) if (holdsText(file.verdict)) paths.push(rel);
    return paths;
  }

  /**
   * How many files have each verdict: { text, binary, tooLarge, unreadable, other }, how many
   * of the text files hold binary data after their text (textBeforeBinary), and how many
   * directories could not be read (unreadableDirs). Every grep answer asks, so the count is
   * kept until a scan or a verdict changes the files.
   */
  counts() {
    if (this.countsKnown) return this.countsKnown;
    const counts = { text: 0, binary: 0, tooLarge: 0, unreadable: 0, other: 0, textBeforeBinary: 0, unreadableDirs: 0 };
    for (const { verdict } of this.files.values()) {
      if (holdsText(verdict)) {
        counts.text++;
        if (verdict === VERDICT.TEXT_BEFORE_BINARY) counts.textBeforeBinary++;
      } else if (verdict === VERDICT.BINARY) counts.binary++;
      else if (verdict === VERDICT.TOO_LARGE) counts.tooLarge++;
      else if (verdict === VERDICT.UNREADABLE) counts.unreadable++;
      else counts.other++;
    }
    for (const dir of this.dirs.values()) counts.unreadableDirs += (dir.unlisted ? 1 : 0) + dir.blocked.size;
    this.countsKnown = counts;
    return counts;
  }

  close() {
    for (const dir of this.dirs.values()) dir.watcher?.close();
    this.dirs.clear();
  }

  lstat(rel) {
    try {
      return fs.lstatSync(fsPath(this.root, rel));
    } catch {
      return null;
    }
  }

  // The lstat of `rel`, or the code of the error that kept it (ENOENT: it is gone).
  lstatOrError(rel) {
    try {
      return fs.lstatSync(fsPath(this.root, rel));
    } catch (error) {
      return error.code ?? 'EIO';
    }
  }

  watch(dir) {
    if (!this.watching) return null;
    try {
      const watcher = fs.watch(fsPath(this.root, dir), { persistent: false }, () => this.dirty.add(dir));
      watcher.on('error', () => this.dirty.add(dir));
      return watcher;
    } catch {
      // Out of watches: from now on a new directory is read at each scan.
      this.watching = false;
      this.outOfWatches = true;
      return null;
    }
  }

  // The entries of `dir` ({ name, isDirectory, isFile }): a name that is not UTF-8 is kept,
  // read again as bytes. Names are read as UTF-8 first, which is much cheaper than a buffer
  // per name; only a listing with a U+FFFD in it (a byte that was not UTF-8, or that
  // character itself) is read again.
  listDir(dir) {
    const entry = (dirent, name) => ({ name, isDirectory: dirent.isDirectory(), isFile: dirent.isFile() });
    try {
      const where = fsPath(this.root, dir);
      let entries = fs.readdirSync(where, { withFileTypes: true }).map((dirent) => entry(dirent, dirent.name));
      if (entries.some(({ name }) => name.includes('\uFFFD'))) {
        entries = fs.readdirSync(where, { withFileTypes: true, encoding: 'buffer' }).map((dirent) => entry(dirent, decodeBytes(dirent.name)));
      }
      return entries.filter(({ name }) => name !== '.git');
    } catch {
      return null;
    }
  }

  // The text of the ignore rules of the directory `dir`, whose entries are `entries` (from
  // listDir), or null.
  rulesTextOf(dir, entries) {
    const names = entries === null ? null : new Set(entries.map((entry) => entry.name));
    return readIgnoreText(path.join(this.root, dir), dir === '' ? this.outside.rootBefore : null, names);
  }

  // Takes the file `rel` into the tree: loaded when it is new or changed and its stat does not
  // already rule it out; a file known as binary or too large stays known as such until it
  // changes.
  considerFile(rel, changes) {
    const stat = this.lstatOrError(rel);
    const known = this.files.get(rel);
    if (typeof stat === 'string') {
      if (stat !== 'ENOENT' && known?.size === -1) return;
      if (known !== undefined) {
        this.files.delete(rel);
        changes.drop(rel);
      }
      // Listed but not to be looked at (a directory that may be read, not entered): unreadable,
      // and tried again at each scan of its directory.
      if (stat !== 'ENOENT') this.files.set(rel, { size: -1, mtimeMs: 0, ctimeMs: 0, ino: 0, verdict: VERDICT.UNREADABLE });
      return;
    }
    if (known !== undefined && sameFile(known, stat)) return;
    const byStat = verdictOfStat(stat);
    this.files.set(rel, { ...identityOf(stat), verdict: byStat ?? VERDICT.PENDING });
    if (byStat === null) changes.load(rel);
    else if (known !== undefined) changes.drop(rel);
  }

  // Reads the directory `dir` (whose lstat is `stat`) and everything under it: the directories
  // found are read after it, before the scan returns.
  scanDir(dir, stat) {
    this.unread.push([dir, stat]);
  }

  // Reads the next directory that a scan found.
  readNextDir(changes) {
    const [dir, stat] = this.unread.pop();
    // Its parent may have been dropped since it was found.
    if (dir !== '' && !this.dirs.has(parentOf(dir))) return;
    const entries = this.listDir(dir);
    const rulesText = this.rulesTextOf(dir, entries);
    const entry = {
      dev: stat.dev,
      ino: stat.ino,
      files: new Set(),
      subdirs: new Set(),
      unlisted: entries === null, // its listing could not be read
      blocked: new Set(), // the directories in it that could not be looked at
      rulesText,
      scope: this.scopeOf(dir, rulesOf(rulesText)),
      watcher: null,
    };
    this.dirs.set(dir, entry);
    entry.watcher = this.watch(dir);
    this.readEntries(dir, entry, entries ?? [], changes);
  }

  // The ignore scope of `dir`, whose own rules are `own`: its parent's rules judge it again
  // (once a directory, it is cheap) for their verdicts on what it holds.
  scopeOf(dir, own) {
    if (dir === '') return rootScope(this.outside.outer, own);
    const parentScope = this.dirs.get(parentOf(dir)).scope;
    const verdicts = [];
    judge(parentScope, dir, true, verdicts);
    // It is read, so not excluded: a level that ignored it was overruled.
    return childScope(parentScope, dir, takenBack(verdicts), own);
  }

  removeDir(dir, changes) {
    const entry = this.dirs.get(dir);
    if (!entry) return;
    entry.watcher?.close();
    this.dirs.delete(dir);
    for (const rel of entry.files) {
      if (this.files.delete(rel)) changes.drop(rel);
    }
    for (const sub of entry.subdirs) this.removeDir(sub, changes);
  }

  // Reads `dir` again. A directory that is gone, is now a symbolic link, or is another
  // directory under the same name is dropped (and read afresh when it is a directory); a
  // changed .gitignore reads the whole subtree again.
  rescanDir(dir, changes) {
    const entry = this.dirs.get(dir);
    const stat = this.lstat(dir);
    const same = stat !== null && stat.isDirectory() && sameIdentity(entry, stat);
    const names = same ? this.listDir(dir) : null;
    if (!same || this.rulesTextOf(dir, names) !== entry.rulesText) {
      this.removeDir(dir, changes);
      if (stat !== null && stat.isDirectory()) this.scanDir(dir, stat);
      else if (dir !== '') this.dirs.get(parentOf(dir))?.subdirs.delete(dir);
      return;
    }
    entry.unlisted = names === null;
    if (names !== null) this.readEntries(dir, entry, names, changes);
  }

  // Takes the listing `names` of `dir` into `entry`: new directories are scanned, known ones
  // checked for a new identity, files considered, and what is no longer there dropped.
  readEntries(dir, entry, names, changes) {
    const files = new Set();
    const subdirs = new Set();
    entry.blocked.clear();
    for (const dirent of names) {
      const rel = joinRel(dir, dirent.name);
      if (dirent.isDirectory) {
        if (judge(entry.scope, rel, true)) continue;
        const known = this.dirs.get(rel);
        const stat = this.lstatOrError(rel);
        if (typeof stat === 'string' && stat !== 'ENOENT') entry.blocked.add(rel);
        if (typeof stat === 'string' || !stat.isDirectory()) continue;
        subdirs.add(rel);
        if (known === undefined) this.scanDir(rel, stat);
        else if (!sameIdentity(known, stat)) {
          this.removeDir(rel, changes);
          this.scanDir(rel, stat);
        }
      } else if (dirent.isFile && !judge(entry.scope, rel, false)) {
        files.add(rel);
        this.considerFile(rel, changes);
      }
    }
    for (const rel of entry.files) {
      if (!files.has(rel) && this.files.delete(rel)) changes.drop(rel);
    }
    for (const sub of entry.subdirs) {
      if (!subdirs.has(sub)) this.removeDir(sub, changes);
    }
    entry.files = files;
    entry.subdirs = subdirs;
  }
}

module.exports = { FileTree };
