'use strict';
// The server's log: a small file beside its socket ("….sock" -> "….log"), mode 0600, where a
// server that runs detached with its streams on /dev/null says what it did and what failed;
// standard error for a server a person runs in the foreground.
// The previous run's log is kept as "….log.1"; a log that reaches its size bound is rotated the
// same way. Uses Node's built-in modules only, so that it works when a package fails to load.
const fs = require('fs');

const MAX_LOG_BYTES = 1 << 20;

/** Where the log of the server listening at `socketPath` is kept. */
function logPathFor(socketPath) {
  return socketPath.endsWith('.sock') ? `${socketPath.slice(0, -5)}.log` : `${socketPath}.log`;
}

// Opens a fresh log file at `file`, moving an earlier one of ours aside. The file is created
// exclusively and never through a symbolic link: in a shared directory such as /tmp a name
// planted by someone else is not written to (logging is then off).
function openFresh(file) {
  try {
    fs.renameSync(file, `${file}.1`);
  } catch {}
  try {
    fs.unlinkSync(file);
  } catch {}
  try {
    const { O_WRONLY, O_CREAT, O_EXCL, O_NOFOLLOW, O_APPEND } = fs.constants;
    return fs.openSync(file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND, 0o600);
  } catch {
    return null;
  }
}

/** A log that writes nowhere, for tests and for a server without a log file. */
const SILENT = { path: null, info() {}, error() {}, close() {} };

const lineOf = (level, text) => `${new Date().toISOString()} ${level} ${text}\n`;
const errorText = (text, error) => (error?.stack ? `${text}: ${error.stack}` : error ? `${text}: ${error}` : text);

/**
 * Opens the log for the server at `socketPath`: { path, info(text), error(text, error), close() }.
 * When no log can be made beside it (its directory is missing, say), the log is the one beside
 * `fallbackSocketPath` (the project's default socket path), and says so first.
 */
function openLog(socketPath, { fallbackSocketPath = null } = {}) {
  let file = logPathFor(socketPath);
  let fd = openFresh(file);
  let moved = null;
  if (fd === null && fallbackSocketPath !== null && logPathFor(fallbackSocketPath) !== file) {
    moved = file;
    file = logPathFor(fallbackSocketPath);
    fd = openFresh(file);
  }
  let written = 0;
  const write = (level, text) => {
    if (fd === null) return;
    const line = lineOf(level, text);
    try {
      if (written + line.length > MAX_LOG_BYTES) {
        fs.closeSync(fd);
        fd = openFresh(file);
        written = 0;
        if (fd === null) return;
      }
      fs.writeSync(fd, line);
      written += line.length;
    } catch {}
  };
  if (moved !== null) write('info', `the log cannot be written at ${moved} (is its directory missing?): it is here`);
  return {
    path: file,
    info: (text) => write('info', text),
    error: (text, error) => write('error', errorText(text, error)),
    close() {
      if (fd !== null) fs.closeSync(fd);
      fd = null;
    },
  };
}

/** The log of a server run in the foreground: the same lines, on standard error. */
function standardErrorLog() {
  const write = (level, text) => {
    try {
      fs.writeSync(2, lineOf(level, text));
    } catch {}
  };
  return { path: null, info: (text) => write('info', text), error: (text, error) => write('error', errorText(text, error)), close() {} };
}

module.exports = { openLog, standardErrorLog, logPathFor, SILENT, MAX_LOG_BYTES };
