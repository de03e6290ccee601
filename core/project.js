'use strict';
// The project a server serves: its root and the socket it listens on, by the same rule the
// client uses. Built-in modules only: the start script uses it before anything else loads.
const fs = require('fs');
const path = require('path');

const { BadRootError } = require('./errors');

const OFFSET_BASIS = 0xcbf29ce484222325n;
const PRIME = 0x100000001b3n;
const MASK = (1n << 64n) - 1n;

/** FNV-1a, 64 bits, over the bytes of `bytes` (a Buffer). */
function fnv1a64(bytes) {
  let hash = OFFSET_BASIS;
  for (const byte of bytes) {
    hash = ((hash ^ BigInt(byte)) * PRIME) & MASK;
  }
  return hash;
}

/**
 * "/tmp/nuvra-search-{16 hex digits}.sock" for `root`. A root given as a Buffer is hashed as
 * UTF-8 text with each ill-formed sequence replaced by U+FFFD, exactly as the client does;
 * process.env already holds that text for a root that is not valid UTF-8.
 */
function socketPathForRoot(root) {
  const text = Buffer.isBuffer(root) ? root.toString('utf8') : root;
  const digits = fnv1a64(Buffer.from(text, 'utf8')).toString(16).padStart(16, '0');
  return `/tmp/nuvra-search-${digits}.sock`;
}

// The working directory, or "." when it has been deleted (the client falls back the same way).
function workingDirectory() {
  try {
    return process.cwd();
  } catch {
    return '.';
  }
}

/** The nearest directory from `start` upwards holding ".nuvra-search", or `start` itself. */
function findProjectRoot(start) {
  let origin;
  try {
    origin = fs.realpathSync(start);
  } catch {
    return start;
  }
  for (let dir = origin; ; dir = path.dirname(dir)) {
    if (fs.existsSync(path.join(dir, '.nuvra-search'))) return dir;
    if (path.dirname(dir) === dir) return origin;
  }
}

/** The project root and socket path for the environment `env`. */
function resolveProject(env) {
  const configuredRoot = env.NUVRA_SEARCH_PROJECT_ROOT;
  const root = configuredRoot ? configuredRoot : findProjectRoot(workingDirectory());
  const socketPath = env.NUVRA_SEARCH_SOCKET_PATH || socketPathForRoot(root);
  return { root, socketPath };
}

/** Throws BadRootError unless `root` is an absolute path to an existing directory. */
function checkRoot(root) {
  if (!path.isAbsolute(root)) throw new BadRootError(`the project root "${root}" is not an absolute path`);
  let stat;
  try {
    stat = fs.statSync(root);
  } catch (error) {
    throw new BadRootError(`the project root "${root}" cannot be read: ${error.message}`);
  }
  if (!stat.isDirectory()) throw new BadRootError(`the project root "${root}" is not a directory`);
}

module.exports = { socketPathForRoot, resolveProject, checkRoot };
