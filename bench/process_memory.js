'use strict';
// The memory of a process and of every process under it, in bytes: the server runs in a child
// of the process the client starts, and both count.
const fs = require('node:fs');

const statusOf = (pid) => fs.readFileSync(`/proc/${pid}/status`, 'utf8');

// `pid` and every process under it.
function processTree(pid) {
  const children = new Map(); // parent pid -> [pid]
  for (const name of fs.readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      const parent = /^PPid:\s+(\d+)/m.exec(statusOf(name))[1];
      children.set(parent, [...(children.get(parent) ?? []), name]);
    } catch {
      // gone meanwhile
    }
  }
  const tree = [];
  for (const queue = [String(pid)]; queue.length > 0; ) {
    const next = queue.pop();
    tree.push(next);
    queue.push(...(children.get(next) ?? []));
  }
  return tree;
}

// The sum over the tree of the value `pattern` finds (in kB) in each process's `file`.
function treeSum(pid, file, pattern) {
  let bytes = 0;
  for (const each of processTree(pid)) {
    try {
      bytes += Number(pattern.exec(fs.readFileSync(`/proc/${each}/${file}`, 'utf8'))[1]) * 1024;
    } catch {
      // gone meanwhile
    }
  }
  return bytes;
}

/** Resident bytes, each process's own added (pages two processes share count twice). */
const treeResidentBytes = (pid) => treeSum(pid, 'status', /VmRSS:\s+(\d+)/);

/** Proportional bytes: a page the processes share counts once, split between them. */
const treeProportionalBytes = (pid) => treeSum(pid, 'smaps_rollup', /^Pss:\s+(\d+)/m);

/** The peak resident bytes each process reached, added up. */
const treePeakBytes = (pid) => treeSum(pid, 'status', /VmHWM:\s+(\d+)/);

module.exports = { treePeakBytes, treeResidentBytes, treeProportionalBytes };
