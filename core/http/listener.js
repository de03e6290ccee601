'use strict';
// The socket file: claimed exclusively, released only while it is still this server's own.
// The server binds a private name first and links it to the project's socket path, which fails
// when a file is already there: no other server's socket is ever replaced by accident. Closing
// the listener later removes only that private name (already gone), never the shared path.
const fs = require('fs');
const net = require('net');
const path = require('path');

const { SocketPathError } = require('../errors');

const MAX_SOCKET_PATH_BYTES = 107; // a longer one is cut short by bind, silently

/** Whether a server accepts connections at `socketPath`. */
function answers(socketPath) {
  return new Promise((resolve) => {
    const probe = net.connect(socketPath);
    probe.on('connect', () => {
      probe.destroy();
      resolve(true);
    });
    probe.on('error', () => resolve(false));
  });
}

function identityOf(file) {
  try {
    const stat = fs.lstatSync(file);
    return { dev: stat.dev, ino: stat.ino };
  } catch {
    return null;
  }
}

const sameIdentity = (a, b) => a !== null && b !== null && a.dev === b.dev && a.ino === b.ino;

function listen(server, file) {
  const previousMask = process.umask(0o177); // the socket file is created with mode 0600
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    // A deep backlog: a burst of clients (or of probes) waits to be accepted instead of failing.
    server.listen({ path: file, backlog: 1024 }, () => {
      server.off('error', reject);
      resolve();
    });
  }).finally(() => process.umask(previousMask));
}

// What is at `socketPath`, described for the log.
function describe(socketPath) {
  let stat;
  try {
    stat = fs.lstatSync(socketPath);
  } catch {
    return 'nothing';
  }
  const kind = stat.isSocket()
    ? 'a socket that no server answers on'
    : stat.isFile()
      ? 'a regular file, not a socket'
      : stat.isDirectory()
        ? 'a directory, not a socket'
        : stat.isSymbolicLink()
          ? 'a symbolic link, not a socket'
          : 'a file that is not a socket';
  return `${kind}, of user ${stat.uid}`;
}

// Removes the file at `socketPath`, where no server answers; throws when it cannot.
function removeStale(socketPath) {
  try {
    fs.unlinkSync(socketPath);
  } catch (error) {
    if (error.code === 'ENOENT') return;
    throw new SocketPathError(`${socketPath} holds ${describe(socketPath)}, which cannot be removed (${error.code}); remove it, or set NUVRA_SEARCH_SOCKET_PATH`);
  }
}

/**
 * Listens at `socketPath` with mode 0600 and returns the socket file's identity; null when a
 * server already answers there (that one serves the project). A file that nothing answers at
 * is stale and replaced. Throws SocketPathError for a path longer than a socket's may be, in a
 * directory that is missing, or whose stale file cannot be removed (a directory, say).
 */
async function claimSocket(server, socketPath) {
  const bytes = Buffer.byteLength(socketPath);
  if (bytes > MAX_SOCKET_PATH_BYTES) {
    throw new SocketPathError(`the socket path ${socketPath} is ${bytes} bytes long; a socket's may be ${MAX_SOCKET_PATH_BYTES} at most`);
  }
  if (!fs.existsSync(path.dirname(socketPath))) throw new SocketPathError(`the socket's directory ${path.dirname(socketPath)} does not exist`);
  for (let attempt = 0; attempt < 5; attempt++) {
    if (identityOf(socketPath) !== null) {
      if (await answers(socketPath)) return null;
      removeStale(socketPath);
    }
    const privateName = `${socketPath}.${process.pid}.${attempt}`;
    if (Buffer.byteLength(privateName) > MAX_SOCKET_PATH_BYTES) {
      // No room for a private name: bind the path itself, as exclusive as bind makes it.
      try {
        await listen(server, socketPath);
        return { ...identityOf(socketPath), direct: true };
      } catch (error) {
        if (error.code !== 'EADDRINUSE') throw error;
        continue;
      }
    }
    try {
      await listen(server, privateName);
    } catch (error) {
      if (error.code !== 'EADDRINUSE') throw error;
      continue;
    }
    try {
      fs.linkSync(privateName, socketPath);
      return { ...identityOf(socketPath), direct: false };
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
      await new Promise((resolve) => server.close(resolve));
    } finally {
      try {
        fs.unlinkSync(privateName);
      } catch {}
    }
  }
  return null;
}

/** Whether the file at `socketPath` is still the socket that `identity` describes. */
const ownsSocket = (socketPath, identity) => sameIdentity(identityOf(socketPath), identity);

/** Removes the file at `socketPath` when it is still this server's own socket. */
function releaseSocket(socketPath, identity) {
  if (!ownsSocket(socketPath, identity)) return;
  try {
    fs.unlinkSync(socketPath);
  } catch {}
}

module.exports = { claimSocket, ownsSocket, releaseSocket, answers };
