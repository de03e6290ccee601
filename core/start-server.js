#!/usr/bin/env node
'use strict';
// The entry of the search server, in one of two ways:
//   node core/start-server.js --serve   how the client starts it: in the background, its
//                                        streams on /dev/null, saying what happens in its log
//                                        file beside the socket; Ctrl-C and hang-up are not for it.
//   node core/start-server.js           a person runs it in the foreground, for the working
//                                        directory's project: the log goes to standard error,
//                                        and Ctrl-C stops it.
// Either serves the project named by NUVRA_SEARCH_PROJECT_ROOT (or found from the working
// directory) on its Unix socket until a "/stop" request, SIGTERM, or NUVRA_SEARCH_IDLE_TIMEOUT
// seconds without a request. Only built-in modules are loaded before the log is open, so that a
// missing package is written there too. With glibc the server runs in a child started with the
// allocator's settings (see allocator.js), this process standing in for it.
const { scriptArguments, serveInChild, watchParent } = require('./allocator');
const { idleTimeoutOf } = require('./idle-exit');
const { checkRoot, resolveProject, socketPathForRoot } = require('./project');
const { openLog, standardErrorLog } = require('./log');

const USAGE = 'usage: node core/start-server.js [--serve]\n' +
  '  without --serve: serve the working directory\'s project in the foreground, logging to standard error\n';

async function main(foreground) {
  const { root, socketPath } = resolveProject(process.env);
  const log = foreground ? standardErrorLog() : openLog(socketPath, { fallbackSocketPath: socketPathForRoot(root) });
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
  let modelChoice;
  try {
    ({ SearchServer } = require('./server'));
    ({ openCacheDir } = require('./files/cache-dir'));
    ({ cacheLimitOf, DEFAULT_LIMIT } = require('./files/cache-upkeep'));
    ({ modelChoice } = require('./model/choice'));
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
  const idle = idleTimeoutOf(process.env);
  if (idle.warning !== null) log.info(idle.warning);
  log.info(idle.ms === Infinity ? 'no idle timeout: serving until stopped' : `stopping after ${idle.ms / 1000} s without a request`);
  const model = modelChoice(process.env);
  const server = new SearchServer({ root, socketPath, log, cacheDir, cacheLimit: cacheLimit === Infinity ? null : cacheLimit, idleTimeoutMs: idle.ms, model });
  let stopping = false;
  const stop = (why) => {
    if (stopping) return;
    stopping = true;
    log.info(why);
    server.stop();
  };
  if (foreground) {
    // The terminal's Ctrl-C and hang-up reach this process and the one standing in for it:
    // the second is the same stop.
    process.on('SIGINT', () => stop('SIGINT: stopping'));
    process.on('SIGHUP', () => stop('SIGHUP: stopping'));
  } else {
    // A background service: the terminal's Ctrl-C and hang-up are not meant for it.
    process.on('SIGINT', () => log.info('SIGINT ignored'));
    process.on('SIGHUP', () => log.info('SIGHUP ignored'));
  }
  process.on('SIGTERM', () => stop('SIGTERM: stopping'));
  watchParent(() => stop('the process that started this server has gone: stopping'));
  try {
    if (!(await server.start())) {
      if (foreground) return fail(`another server already answers on ${socketPath}: stop it first with "nuvra-search --stop"`);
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

const args = scriptArguments();
if (args.length <= 1 && (args.length === 0 || args[0] === '--serve')) {
  const foreground = args.length === 0;
  if (!serveInChild(__filename, () => main(foreground))) main(foreground);
} else {
  process.stderr.write(USAGE);
  process.exitCode = 2;
}
