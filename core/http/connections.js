'use strict';
// Admission of connections. Every process of the user can reach the socket, so a connection
// may hold a slot only briefly before its request head is in: the head has one deadline from
// the moment of connecting (not an idle timer that each byte restarts) and a size limit. When
// every slot is taken, the oldest connection that has waited for its head longer than a
// client that means to search ever needs makes room; if there is none, the newcomer is told
// the server is busy. A probe, which connects and closes at once, costs nothing.
const fs = require('fs');

const { formatResponse } = require('./status');

// The soft limit on open descriptors, from /proc (Node has no getrlimit); null elsewhere.
function descriptorLimit() {
  try {
    const limits = fs.readFileSync('/proc/self/limits', 'utf8');
    const soft = /^Max open files\s+(\d+)/m.exec(limits);
    return soft === null ? null : Number(soft[1]);
  } catch {
    return null;
  }
}

// Connections at once: 1024, or three quarters of the descriptors the process may open when
// that is less, leaving the rest to the files being read and the workers.
const defaultMaxConnections = () => Math.max(16, Math.min(1024, Math.floor((descriptorLimit() ?? 1024) * 0.75)));

const DEFAULT_LIMITS = { maxConnections: defaultMaxConnections(), headDeadlineMs: 10_000, maxHeadBytes: 64 * 1024, evictAfterMs: 250 };

class ConnectionGate {
  /**
   * `onHead(connection, head)` receives each request head (the text before the empty line, read
   * as latin1), or null for a head over the size limit.
   */
  constructor(onHead, limits = {}) {
    this.limits = { ...DEFAULT_LIMITS, ...limits };
    this.onHead = onHead;
    this.open = new Set();
    this.waiting = new Map(); // connections still sending their head -> when they came, oldest first
  }

  accept(connection) {
    connection.on('error', () => {});
    this.open.add(connection);
    this.waiting.set(connection, Date.now());
    connection.on('close', () => {
      this.open.delete(connection);
      this.waiting.delete(connection);
    });
    if (this.open.size > this.limits.maxConnections && !this.makeRoom(connection)) {
      connection.end(formatResponse(503, 'the server is busy: too many connections\n'));
      connection.destroySoon();
      return;
    }
    const deadline = setTimeout(() => connection.destroy(), this.limits.headDeadlineMs);
    let head = '';
    const onData = (data) => {
      head += data.toString('latin1');
      const end = head.indexOf('\r\n\r\n');
      // A head whose end came in the same read as its last bytes is measured too.
      const tooLarge = (end === -1 ? head.length : end) > this.limits.maxHeadBytes;
      if (end === -1 && !tooLarge) return;
      clearTimeout(deadline);
      this.waiting.delete(connection);
      connection.off('data', onData);
      connection.off('end', onEnd);
      connection.on('data', () => {}); // what follows the head is read and ignored
      this.onHead(connection, tooLarge ? null : head.slice(0, end));
    };
    // A connection closed before its head is complete (a probe) is let go.
    const onEnd = () => {
      clearTimeout(deadline);
      connection.destroy();
    };
    connection.on('data', onData);
    connection.on('end', onEnd);
    connection.on('close', () => clearTimeout(deadline));
  }

  // Closes the oldest connection still waiting for its head, if it has waited long enough to
  // be idle rather than slow to be read; false when there is none.
  makeRoom(newcomer) {
    const now = Date.now();
    for (const [connection, since] of this.waiting) {
      if (connection === newcomer) continue;
      if (now - since < this.limits.evictAfterMs) return false;
      connection.destroy();
      this.open.delete(connection);
      this.waiting.delete(connection);
      return true;
    }
    return false;
  }

  closeAll() {
    for (const connection of this.open) connection.destroy();
  }
}

module.exports = { ConnectionGate, DEFAULT_LIMITS };
