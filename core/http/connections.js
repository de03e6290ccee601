'use strict';
// Admission of connections. Every process of the user can reach the socket, so a connection
// may hold a slot only briefly before its request head is in: the head has one deadline from
// the moment of connecting (not an idle timer that each byte restarts) and a size limit, and
// when every slot is taken the oldest connection still sending its head makes room. A probe,
// which connects and closes at once, costs nothing.
const { formatResponse } = require('./status');

const DEFAULT_LIMITS = { maxConnections: 256, headDeadlineMs: 10_000, maxHeadBytes: 64 * 1024 };

class ConnectionGate {
  /**
   * `onHead(connection, head)` receives each request head (the text before the empty line, read
   * as latin1), or null for a head over the size limit.
   */
  constructor(onHead, limits = {}) {
    this.limits = { ...DEFAULT_LIMITS, ...limits };
    this.onHead = onHead;
    this.open = new Set();
    this.waiting = new Set(); // connections still sending their head, oldest first
  }

  accept(connection) {
    connection.on('error', () => {});
    this.open.add(connection);
    this.waiting.add(connection);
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
      const tooLarge = end === -1 && head.length > this.limits.maxHeadBytes;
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

  // Closes the oldest connection still sending its head, other than `newcomer`; false when
  // every other connection is busy with an answer.
  makeRoom(newcomer) {
    for (const connection of this.waiting) {
      if (connection === newcomer) continue;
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
