'use strict';
// A search worker: holds one share of the project's files (see share-state.js) and answers the
// main thread's requests over it (see protocol.js).
const { parentPort, workerData } = require('worker_threads');

const { failure, reply, transferList } = require('../protocol');
const { IdleCollector } = require('../idle-collector');
const { makeShare } = require('./share-state');

const share = makeShare(workerData);
// Memory is given back once no request has come for a while and the work of the background
// (an index build, the read of saved texts) is over.
const idle = new IdleCollector({ working: share.busy });

parentPort.on('message', async ({ id, type, payload }) => {
  idle.begin();
  try {
    const result = await share.handle(type, payload);
    parentPort.postMessage(reply(id, result), transferList(result));
  } catch (error) {
    parentPort.postMessage(failure(id, error));
  } finally {
    idle.end();
  }
});
