'use strict';
// The resident memory of a process and of every process under it, in bytes: the server runs in
// a child of the process the client starts, and both count.
const fs = require('node:fs');

const statusOf = (pid) => fs.readFileSync(`/proc/${pid}/status`, 'utf8');

function treeResidentBytes(pid) {
  const children = new Map(); // parent pid -> [pid]
  for (const name of fs.readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      const parent = /^PPid:\s+(\d+)/m.exec(statusOf(name))[1];
      children.set(parent, [...(children.get(parent) ?? []), name]);
    } catch {
      // gone meanwhile
    }
  }
  let bytes = 0;
  for (const queue = [String(pid)]; queue.length > 0; ) {
    const next = queue.pop();
    try {
      bytes += Number(/VmRSS:\s+(\d+)/.exec(statusOf(next))[1]) * 1024;
    } catch {
      continue;
    }
    queue.push(...(children.get(next) ?? []));
  }
  return bytes;
}

module.exports = { treeResidentBytes };
