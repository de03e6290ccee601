'use strict';
// The search server: listens on the project's Unix socket, answers one HTTP/1.0 request per
// connection, and runs until a "/stop" request.
const fs = require('fs');
const net = require('net');

const { Corpus } = require('./corpus');
const { compilePattern } = require('./grep');
const { parseRequestLine, formatHead, parseQueryString } = require('./http');
const { renderJson, renderTextChunks } = require('./render-grep');
const { renderRankedJson, renderRankedText, resolutionOf } = require('./render-ranked');
const { KINDS } = require('./chunker');
const { BadRequest, readSearchParams } = require('./search-params');
const { resolveProject } = require('./socket-path');

const MAX_HEAD = 64 * 1024;
const IDLE_LIMIT_MS = 30_000;
const OWNERSHIP_CHECK_MS = 2_000;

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

/** The answer to the search `params`: [status, body (text or pieces of text), content type]. */
async function answerSearch(corpus, root, params) {
  const search = readSearchParams(params);
  if (search.mode !== 'grep') return answerRanked(corpus, search);
  const pattern = search.regex || search.query;
  // Compiled here too, so that a bad pattern is a 400 before any work is done.
  const regex = compilePattern(pattern, search.fixedString);
  await corpus.refresh();
  const result = await corpus.grep({
    pattern,
    fixedString: search.fixedString,
    globs: search.globs,
    maxMatches: search.maxMatches,
    contextLines: search.contextLines,
    renderColor: search.format === 'text' && search.contextLines === 0 ? search.color : undefined,
  });
  const options = { ...search, regex, pattern, root };
  return search.format === 'json'
    ? [200, renderJson(result, options), 'application/json']
    : [200, renderTextChunks(result, options)];
}

// Modes without an embedding model here: answered with the lexical ranking, and said so.
const FALLBACK_MODES = new Set(['semantic', 'hybrid']);

/** The answer to a ranked search (every mode but grep). */
async function answerRanked(corpus, search) {
  if (search.type !== undefined && !KINDS.includes(search.type)) {
    throw new BadRequest(`unknown type "${search.type}"; known kinds: ${KINDS.join(', ')}`);
  }
  const pattern = search.mode === 'pattern' ? search.regex || search.query : undefined;
  if (pattern !== undefined) compilePattern(pattern, search.fixedString);
  await corpus.refresh();
  const results = await corpus.rank({
    query: search.query,
    k: search.k,
    type: search.type,
    globs: search.globs,
    pattern,
    fixedString: search.fixedString,
    resolution: resolutionOf(search),
  });
  // Expansion, reranking, fusion and late interaction do not exist here: they change nothing.
  const stages = ['lexical-bm25'];
  if (pattern !== undefined) stages.unshift('regex-filter');
  if (search.type !== undefined) stages.push('type-filter');
  if (search.globs.length > 0) stages.push('glob-filter');
  const context = { note: FALLBACK_MODES.has(search.mode), stages, color: search.color, decorate: search.decorate };
  return search.format === 'json'
    ? [200, renderRankedJson(results, search, context), 'application/json']
    : [200, renderRankedText(results, search, context)];
}

/** The answer to one request head: [status, body, content type], and whether to stop. */
async function answer(corpus, root, head) {
  const request = parseRequestLine(head);
  if (request === null) return { response: [400, 'malformed request line\n'] };
  if (request.method !== 'GET') return { response: [405, `method ${request.method} is not allowed; use GET\n`] };
  const question = request.target.indexOf('?');
  const target = question === -1 ? request.target : request.target.slice(0, question);
  if (target === '/stop') return { response: [200, 'stopping the server\n'], stop: true };
  if (target !== '/search') return { response: [404, `no such target: ${target}\n`] };
  try {
    const params = parseQueryString(question === -1 ? '' : request.target.slice(question + 1));
    return { response: await answerSearch(corpus, root, params) };
  } catch (error) {
    if (error instanceof BadRequest) return { response: [400, `${error.message}\n`] };
    return { response: [500, `internal error: ${error.message}\n`] };
  }
}

// Writes an answer: its head, then its body, a text or pieces of text, as fast as the client
// takes them.
async function send(connection, status, body, contentType) {
  connection.write(formatHead(status, contentType));
  for (const piece of typeof body === 'string' ? [body] : body) {
    if (connection.destroyed) return;
    if (!connection.write(piece)) await new Promise((resolve) => connection.once('drain', resolve).once('close', resolve));
  }
}

// Reads one request head from `connection` and answers it. A connection closed without a
// request (a probe) is simply let go.
function handleConnection(connection, context) {
  let head = '';
  connection.setTimeout(IDLE_LIMIT_MS, () => connection.destroy());
  connection.on('error', () => {});
  const onData = async (data) => {
    head += data.toString('latin1');
    const end = head.indexOf('\r\n\r\n');
    if (end === -1 && head.length <= MAX_HEAD) return;
    connection.off('data', onData);
    connection.setTimeout(0); // the request is in: a long search is not an idle client
    const { response, stop } =
      end === -1 ? { response: [431, 'request head too large\n'] } : await answer(context.corpus, context.root, head.slice(0, end));
    await send(connection, ...response);
    connection.end(() => {
      if (stop) context.stop();
    });
  };
  connection.on('data', onData);
}

// Listens at `socketPath` with mode 0600. When a server already answers there, resolves to
// null: that one serves the project. A file that nothing answers at is stale and replaced.
async function listenExclusively(server, socketPath) {
  for (let attempt = 0; attempt < 5; attempt++) {
    if (fs.existsSync(socketPath)) {
      if (await answers(socketPath)) return null;
      try {
        fs.unlinkSync(socketPath);
      } catch {}
    }
    const previousMask = process.umask(0o177);
    try {
      await new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(socketPath, () => {
          server.off('error', reject);
          resolve();
        });
      });
      return fs.statSync(socketPath).ino;
    } catch (error) {
      if (error.code !== 'EADDRINUSE') throw error;
    } finally {
      process.umask(previousMask);
    }
  }
  return null;
}

/** Runs the server for the project that `env` names. */
async function serve(env) {
  // The server runs detached with its streams on /dev/null: an error outside a request must
  // not take it down, and one inside a request becomes that request's 500 answer.
  process.on('uncaughtException', () => {});
  process.on('unhandledRejection', () => {});

  const { root, socketPath } = resolveProject(env);
  const context = { root, corpus: null, stop: null };
  const server = net.createServer((connection) => handleConnection(connection, context));
  const inode = await listenExclusively(server, socketPath);
  if (inode === null) process.exit(0);
  context.corpus = new Corpus(root);

  context.stop = () => {
    server.close();
    context.corpus.close();
    try {
      if (fs.statSync(socketPath).ino === inode) fs.unlinkSync(socketPath);
    } catch {}
    process.exit(0);
  };
  // Two servers started at the same moment can both listen; the one whose socket file was
  // replaced can no longer be reached, and leaves.
  setInterval(() => {
    let current = null;
    try {
      current = fs.statSync(socketPath).ino;
    } catch {}
    if (current !== inode) {
      server.close();
      process.exit(0);
    }
  }, OWNERSHIP_CHECK_MS).unref();
  // Keep running: the listening server holds the event loop open.
}

module.exports = { serve };
