'use strict';
// The hub's Node client, set for one model choice (see choice.js): downloads go to the hub
// client's cache folder, a folder model is read where it is, offline reads only the cache.
// Loaded on first use: it brings the ONNX runtime with it, which a server without the
// semantic stage never needs.
const fs = require('fs');
const path = require('path');

const { ModelUnavailableError } = require('../errors');

let client = null;

// The client, an optional package: an install that could not fetch the ONNX runtime's own
// files goes on without it, and the server without the semantic stage.
function required() {
  try {
    return require('@huggingface/transformers');
  } catch (error) {
    if (error.code !== 'MODULE_NOT_FOUND') throw error;
    throw new ModelUnavailableError('the model runtime, the npm package @huggingface/transformers, is not installed');
  }
}

/** The client (the @huggingface/transformers module), its environment set for `choice`. */
function hubClient(choice) {
  client ??= required();
  const { env } = client;
  env.useFSCache = true;
  env.cacheDir = choice.cacheDir;
  env.remoteHost = choice.endpoint;
  if (choice.kind === 'folder') {
    env.allowLocalModels = true;
    env.localModelPath = path.dirname(choice.name);
    env.allowRemoteModels = false;
  } else {
    // Offline, the cache is read as a folder of models (it has the same layout).
    env.allowLocalModels = choice.offline;
    env.localModelPath = choice.cacheDir;
    env.allowRemoteModels = !choice.offline;
  }
  return client;
}

/** The id the client loads `choice` by: the hub name, or the folder's own name under its parent. */
const modelId = (choice) => (choice.kind === 'folder' ? path.basename(choice.name) : choice.name);

/**
 * The path of `file` of the hub model `choice`, downloaded into the cache when it is not there
 * yet (and when not offline): for files the client itself does not fetch (a static model's
 * matrix). `onBytes(loaded, total)` hears of the download's progress.
 */
async function hubFile(choice, file, onBytes = () => {}) {
  if (choice.kind === 'folder') return path.join(choice.name, file);
  const target = path.join(choice.cacheDir, choice.name, file);
  if (fs.existsSync(target)) return target;
  if (choice.offline) throw new Error(`${choice.name}/${file} is not in the cache (${choice.cacheDir}) and HF_HUB_OFFLINE is set`);
  const { env } = hubClient(choice);
  const url = `${env.remoteHost.replace(/\/$/, '')}/${choice.name}/resolve/main/${file}`;
  const answer = await fetch(url);
  if (!answer.ok) throw new Error(`${url}: ${answer.status} ${answer.statusText}`);
  const total = Number(answer.headers.get('content-length') ?? 0);
  const temporary = `${target}.${process.pid}.${Math.random().toString(36).slice(2)}.part`;
  fs.mkdirSync(path.dirname(target), { recursive: true });
  const out = fs.openSync(temporary, 'w');
  try {
    let loaded = 0;
    for await (const piece of answer.body) {
      fs.writeSync(out, piece);
      loaded += piece.length;
      onBytes(loaded, total);
    }
    fs.closeSync(out);
    fs.renameSync(temporary, target);
  } catch (error) {
    fs.closeSync(out);
    fs.rmSync(temporary, { force: true });
    throw error;
  }
  return target;
}

module.exports = { hubClient, hubFile, modelId };
