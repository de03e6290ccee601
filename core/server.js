'use strict';
// The search server: listens on the project's Unix socket, answers one HTTP/1.0 request per
// connection, and runs until "/stop" (or until it loses its socket file). This file routes,
// validates and answers; the rooms below it do the work.
const net = require('net');

const { BadRequestError, HeadTooLargeError, MethodNotAllowedError, NotFoundError, BadParameterError } = require('./errors');
const { MAX_FILE_SIZE } = require('./files/admission');
const { compilePattern } = require('./grep/pattern');
const { grepAnswer } = require('./search/grep');
const { sendAnswer } = require('./http/answer');
const { ConnectionGate } = require('./http/connections');
const { claimSocket, ownsSocket, releaseSocket } = require('./http/listener');
const { parseQueryString, parseRequestLine, splitTarget } = require('./http/request');
const { readSearchParams, wantsJson } = require('./http/search-params');
const { JSON_TYPE, TEXT, statusOf } = require('./http/status');
const { IdleCollector } = require('./idle-collector');
const { IdleExit } = require('./idle-exit');
const { SILENT } = require('./log');
const { KINDS } = require('./rank/kinds');
const { ModelStage } = require('./model/stage');
const { ProjectService } = require('./project-service');
const { MAX_RESULTS, rankAcross } = require('./search/ranked');
const { errorBody } = require('./render/error');
const { ERASE_PROGRESS, indexingLine, loadingLine } = require('./render/progress');
const { renderRankedJson, renderRankedText, resolutionOf } = require('./render/ranked');

const OWNERSHIP_CHECK_MS = 2_000;
const STOP_FLUSH_MS = 1_000;
const PROGRESS_MS = 250; // how often a waiting person sees the load's or the index's progress
const SAVE_ON_STOP_MS = 20_000; // how long a stop waits for the cache to be saved
const INDEX_PATIENCE_MS = 1_000; // how long a ranked search waits for the index before it says so

class SearchServer {
  /**
   * `root`: the project's absolute path; `socketPath`: where to listen; `log`: see log.js;
   * `workers`: how many search threads; `limits`: the connection limits (http/connections.js);
   * `watch`: false to read every directory again before each search; `cacheDir`: where the
   * shares save their state across restarts (null: nowhere); `cacheLimit`: the bytes all
   * projects' caches beside it may take (null: no bound); `index`: { indexPatienceMs, how
   * long a ranked search waits for an index being built; buildAtLoad, false to build it only
   * when a ranked search first asks }; `progressMs`: how often a person waiting sees progress;
   * `idleTimeoutMs`: how long the server runs without a request before it stops (see
   * idle-exit.js), counted once the first load and build are over; `model`: the semantic
   * stage's model (see model/choice.js; off unless given).
   */
  constructor({ root, socketPath, log = SILENT, workers, limits, watch = true, cacheDir = null, cacheLimit = null, index = {}, progressMs = PROGRESS_MS, idleTimeoutMs = Infinity, model = { kind: 'none', name: 'none' } }) {
    this.root = root;
    this.socketPath = socketPath;
    this.log = log;
    this.model = new ModelStage(model, log);
    this.options = { workers, watch, cacheDir, cacheLimit, indexPatienceMs: INDEX_PATIENCE_MS, buildAtLoad: true, progressMs, ...index };
    this.gate = new ConnectionGate((connection, head) => this.answer(connection, head), limits);
    this.listener = net.createServer({ allowHalfOpen: true }, (connection) => this.gate.accept(connection));
    // Memory is given back once no request has come for a while and the first load is over.
    this.idle = new IdleCollector({ working: () => this.project?.loadProgress() !== null });
    this.idleExit = new IdleExit({
      ms: idleTimeoutMs,
      onIdle: () => {
        this.log.info(`no request for ${idleTimeoutMs / 1000} s: stopping`);
        this.stop();
      },
    });
    this.identity = null;
    this.stopping = false;
    this.stopped = new Promise((resolve) => {
      this.markStopped = resolve;
    });
  }

  /** Listens and starts loading the files; false when another server already serves the socket. */
  async start() {
    this.identity = await claimSocket(this.listener, this.socketPath);
    if (this.identity === null) return false;
    this.project = new ProjectService({ root: this.root, log: this.log, ...this.options });
    this.project.start();
    this.idle.wait();
    this.project.settled.then(() => this.idleExit.start());
    // Two servers started at the same moment may both have listened: the one whose socket
    // file is gone or replaced can no longer be reached, and leaves without touching the path.
    this.ownershipCheck = setInterval(() => {
      if (!ownsSocket(this.socketPath, this.identity)) {
        this.log.info('the socket file is gone or belongs to another server: leaving');
        this.shutdown(false);
      }
    }, OWNERSHIP_CHECK_MS);
    this.ownershipCheck.unref();
    this.log.info(`serving ${this.root} on ${this.socketPath} with ${this.project.pool.size} search workers`);
    return true;
  }

  /** Stops: removes the socket file (when still ours), saves, closes everything, resolves `stopped`. */
  async stop() {
    if (this.stopping) return this.stopped;
    this.beginStop(true);
    await this.project?.saveWithin(SAVE_ON_STOP_MS);
    this.shutdown(true);
    return this.stopped;
  }

  // Stops accepting connections, first of all, so that no client reaches a server on its way
  // out; the socket file is removed only when it is still this server's own.
  beginStop(release) {
    if (this.stopping) return;
    this.stopping = true;
    clearInterval(this.ownershipCheck);
    if (release) releaseSocket(this.socketPath, this.identity);
    // Closing a listener bound to the path itself would remove the path: a server that lost
    // its file to another one leaves that listener open until the process ends.
    if (release || !this.identity?.direct) this.listener.close();
  }

  shutdown(release) {
    this.beginStop(release);
    this.project?.close();
    this.idle.close();
    this.idleExit.close();
    this.gate.closeAll();
    this.markStopped();
  }

  // Answers one request head on `connection`.
  async answer(connection, head) {
    this.idle.begin();
    this.idleExit.begin();
    try {
      await this.answerHead(connection, head);
    } finally {
      this.idle.end();
      this.idleExit.end();
    }
  }

  async answerHead(connection, head) {
    let json = false;
    let answer;
    try {
      if (head === null) throw new HeadTooLargeError('request head too large');
      const request = parseRequestLine(head);
      if (request === null) throw new BadRequestError('malformed request line');
      if (request.method !== 'GET') throw new MethodNotAllowedError(`method ${request.method} is not allowed; use GET`);
      const { path, query } = splitTarget(request.target);
      json = /(?:^|&)format=json(?:&|$)/.test(query);
      if (path === '/stop') return this.answerStop(connection);
      if (path !== '/search') throw new NotFoundError(`no such target: ${path}`);
      const params = parseQueryString(query);
      json = wantsJson(params);
      answer = await this.answerSearch(readSearchParams(params));
    } catch (error) {
      answer = this.errorAnswer(error, json);
    }
    await sendAnswer(connection, answer, { errorAnswer: (error) => this.errorAnswer(error, json), onError: (error) => this.logError(error) });
  }

  // "/stop": the socket file goes and the listener closes before the (empty) answer goes out;
  // then the server ends.
  async answerStop(connection) {
    this.log.info('stop requested');
    this.beginStop(true);
    const closed = new Promise((resolve) => {
      connection.once('close', resolve);
      setTimeout(resolve, STOP_FLUSH_MS).unref();
    });
    await sendAnswer(connection, { status: 200, contentType: TEXT, body: '' }, { errorAnswer: () => null, onError: () => {} });
    await closed;
    await this.project.saveWithin(SAVE_ON_STOP_MS);
    this.shutdown(true);
  }

  errorAnswer(error, json) {
    this.logError(error);
    return { status: statusOf(error), contentType: json ? JSON_TYPE : TEXT, body: errorBody(error, json) };
  }

  logError(error) {
    if (statusOf(error) >= 500) this.log.error(`answered ${statusOf(error)}`, error);
    else this.log.info(`answered ${statusOf(error)}: ${error.message}`);
  }

  async answerSearch(search) {
    if (search.mode !== 'grep') return this.answerRanked(search);
    // Compiled here too, so that a bad pattern is a 400 before any work is done.
    compilePattern(search.regex || search.query, search.fixedString);
    return this.afterRefresh(search, () => this.grepAnswer(search));
  }

  /**
   * The answer `answer()` gives once the files are up to date. A person watching (a decorated
   * text answer) who must wait for the first load sees how far it has come meanwhile, on a line
   * rewritten in place and erased before the answer.
   */
  async afterRefresh(search, answer) {
    const refreshed = this.project.refresh();
    if (this.project.loadProgress() === null || !search.decorate || search.format === 'json') {
      await refreshed;
      return answer();
    }
    // A load about to end shows nothing: the first line waits a moment.
    const done = await Promise.race([refreshed.then(() => true), new Promise((resolve) => setTimeout(resolve, this.options.progressMs, false))]);
    if (done) return answer();
    return { status: 200, contentType: TEXT, body: this.answerAfterLoading(search, refreshed, answer) };
  }

  async *answerAfterLoading(search, refreshed, answer) {
    let done = false;
    refreshed.then(
      () => (done = true),
      () => (done = true),
    );
    for (let shown = false; !done; shown = true) {
      yield loadingLine(this.project.loadProgress() ?? { loaded: 0, total: 0 }, shown, search.color);
      await Promise.race([refreshed.catch(() => {}), new Promise((resolve) => setTimeout(resolve, this.options.progressMs))]);
    }
    await refreshed;
    const { body } = await answer();
    yield ERASE_PROGRESS;
    if (typeof body === 'string') yield body;
    else for await (const piece of body) yield piece;
  }

  grepAnswer(search) {
    const contentType = search.format === 'json' ? JSON_TYPE : TEXT;
    // Binary files are not named: nobody expects them searched.
    const { tooLarge, unreadable, textBeforeBinary, unreadableDirs } = this.project.counts();
    const leftOut = { tooLarge, unreadable, textBeforeBinary, unreadableDirs, limit: MAX_FILE_SIZE };
    return { status: 200, contentType, body: grepAnswer(this.project.pool, search, this.root, { leftOut }) };
  }

  async answerRanked(search) {
    if (search.type !== undefined && !KINDS.includes(search.type)) {
      throw new BadParameterError(`unknown type "${search.type}"; known kinds: ${KINDS.join(', ')}`);
    }
    const pattern = search.mode === 'pattern' ? search.regex || search.query : undefined;
    if (pattern !== undefined) compilePattern(pattern, search.fixedString);
    this.project.wantIndex();
    return this.afterRefresh(search, () => this.rankedAfterRefresh(search, pattern));
  }

  async rankedAfterRefresh(search, pattern) {
    // A small project's index, or the last of a large one's, is worth a moment's wait.
    await this.project.buildIndex();
    const progress = await this.project.waitForIndex(this.options.indexPatienceMs);
    if (progress.indexed < progress.total) {
      // Never a silent wait: a person watches the index come; a program gets what is ready now.
      if (search.decorate && search.format !== 'json') {
        return { status: 200, contentType: TEXT, body: this.rankedAfterProgress(search, pattern) };
      }
      return this.rankedAnswer(search, pattern, progress);
    }
    return this.rankedAnswer(search, pattern, null);
  }

  // A ranked answer that waits for the index, a progress line rewritten in place meanwhile.
  async *rankedAfterProgress(search, pattern) {
    let shown = false;
    for (;;) {
      const progress = await this.project.waitForIndex(0);
      if (progress.indexed >= progress.total) break;
      yield indexingLine(progress, shown, search.color);
      shown = true;
      await new Promise((resolve) => setTimeout(resolve, this.options.progressMs));
    }
    const { body } = await this.rankedAnswer(search, pattern, null);
    yield (shown ? ERASE_PROGRESS : '') + body;
  }

  // The ranked answer; `partial` ({ indexed, total }) when the index is still being built.
  async rankedAnswer(search, pattern, partial) {
    const { results, ranking, reranked, cosines, expanded, semantic, timings } = await rankAcross(
      this.project.pool,
      {
      query: search.query,
      mode: search.mode,
      k: search.k,
      type: search.type,
      globs: search.globs,
      pattern,
      fixedString: search.fixedString,
      resolution: resolutionOf(search),
      partial: partial !== null,
      rerank: search.rerank,
        fusion: search.fusion,
        expand: search.expand,
        explain: search.explain,
      },
      this.model,
    );
    const stages = [];
    if (pattern !== undefined) stages.push('regex-filter');
    stages.push('lexical-bm25');
    if (ranking !== 'lexical' || cosines) stages.push('semantic');
    if (search.type !== undefined) stages.push('type-filter');
    if (search.globs.length > 0) stages.push('glob-filter');
    if (reranked) stages.push('rerank');
    if (reranked || ranking === 'hybrid') stages.push(`fusion-${search.fusion}`);
    if (expanded) stages.push('graph-expansion');
    const { unreadable, unreadableDirs } = this.project.counts();
    const context = {
      stages,
      timings,
      color: search.color,
      decorate: search.decorate,
      maxResults: MAX_RESULTS,
      partial,
      semantic,
      unread: { files: unreadable, directories: unreadableDirs },
    };
    return search.format === 'json'
      ? { status: 200, contentType: JSON_TYPE, body: renderRankedJson(results, search, context) }
      : { status: 200, contentType: TEXT, body: renderRankedText(results, search, context) };
  }
}

module.exports = { SearchServer };
