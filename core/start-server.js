#!/usr/bin/env node
'use strict';
// The entry of the search server: "node core/start-server.js --serve" serves the project named
// by NUVRA_SEARCH_PROJECT_ROOT (or the working directory) on its Unix socket, in the
// background, until a "/stop" request or SIGTERM. Its streams are /dev/null, so what happens
// goes to its log file beside the socket. Only built-in modules are loaded before the log is
// open, so that a missing package is written there too. With glibc the server runs in a child
// started with the allocator's settings (see allocator.js), this process standing in for it.
const { serveInChild, watchParent } = require('./allocator');
const { checkRoot, resolveProject, socketPathForRoot } = require('./project');
const { openLog } = require('./log');

async function main() {
  const { root, socketPath } = resolveProject(process.env);
  const log = openLog(socketPath, { fallbackSocketPath: socketPathForRoot(root) });
  log.info(`starting (pid ${process.pid}, node ${process.version}) for ${root}`);
  process.on('uncaughtException', (error) => log.error('uncaught exception', error));
  process.on('unhandledRejection', (error) => log.error('unhandled rejection', error));
  const fail = (text, error) => {
    log.error(text, error);
    log.close();
    process.exit(1);
  };
  try {
    checkRoot(root);
  } catch (error) {
    return fail('cannot serve this project', error);
  }
  let SearchServer;
  let openCacheDir;
  let cacheLimitOf;
  let DEFAULT_LIMIT;
  try {
    ({ SearchServer } = require('./server'));
    ({ openCacheDir } = require('./files/cache-dir'));
    ({ cacheLimitOf, DEFAULT_LIMIT } = require('./files/cache-upkeep'));
  } catch (error) {
    return fail('cannot load the server (were its packages installed with "npm ci"?)', error);
  }
  const cacheDir = openCacheDir(root, process.env);
  if (cacheDir === null) log.info('no private cache directory could be made: the index is not kept across restarts');
  let cacheLimit = DEFAULT_LIMIT;
  try {
    cacheLimit = cacheLimitOf(process.env.NUVRA_SEARCH_CACHE_LIMIT);
  } catch (error) {
    log.info(`NUVRA_SEARCH_CACHE_LIMIT: ${error.message}; the caches are bounded at ${DEFAULT_LIMIT / 2 ** 30} GiB`);
  }
  const server = new SearchServer({ root, socketPath, log, cacheDir, cacheLimit: cacheLimit === Infinity ? null : cacheLimit });
  // A background service: the terminal's Ctrl-C and hang-up are not meant for it.
  process.on('SIGINT', () => log.info('SIGINT ignored'));
  process.on('SIGHUP', () => log.info('SIGHUP ignored'));
  process.on('SIGTERM', () => {
    log.info('SIGTERM: stopping');
    server.stop();
  });
  watchParent(() => {
    log.info('the process that started this server has gone: stopping');
    server.stop();
  });
  try {
    if (!(await server.start())) {
      log.info('another server already answers on this socket: leaving');
      process.exit(0);
    }
  } catch (error) {
    return fail(`cannot listen on ${socketPath}`, error);
  }
  await server.stopped;
  log.info('stopped');
  log.close();
  process.exit(0);
}

if (process.argv.includes('--serve')) {
  if (!serveInChild(__filename, main)) main();
} else {
  process.stderr.write('usage: node core/start-server.js --serve\n');
  process.exitCode = 2;
}
