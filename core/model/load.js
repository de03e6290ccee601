'use strict';
// Loads the model a choice names (see choice.js), as a transformer or a static model, and
// turns every way it can fail into one error with a reason a person can act on.
const { ModelUnavailableError } = require('../errors');
const { hubClient, modelId } = require('./hub');
const { isStaticFolder, loadStatic } = require('./static-model');
const { loadTransformer } = require('./transformer-model');

// A static model's config names its kind so; a transformer's names its architecture.
async function isStaticOnHub(choice) {
  const { AutoConfig } = hubClient(choice);
  const config = await AutoConfig.from_pretrained(modelId(choice));
  return config.model_type === 'model2vec';
}

/**
 * The model of `choice`: { name, dimensions, embed(texts) -> Promise<Float32Array> } (see
 * loadTransformer); `onProgress(fraction)` hears of a download. Throws ModelUnavailableError.
 */
async function loadModel(choice, onProgress = () => {}) {
  try {
    const statik = choice.kind === 'folder' ? isStaticFolder(choice.name) : await isStaticOnHub(choice);
    const model = statik ? await loadStatic(choice, onProgress) : await loadTransformer(choice, onProgress);
    return { name: choice.name, ...model };
  } catch (error) {
    if (error instanceof ModelUnavailableError) throw error;
    throw new ModelUnavailableError(reasonOf(choice, error));
  }
}

// What a failure to load says to a person: the client's own words, shortened, with the way out.
function reasonOf(choice, error) {
  const text = String(error?.message ?? error).split('\n')[0];
  if (choice.kind === 'folder') return `the folder ${choice.name} holds no model this server reads (${text})`;
  if (choice.offline) return `${choice.name} is not in the cache ${choice.cacheDir} and HF_HUB_OFFLINE is set (${text})`;
  return `${choice.name} could not be had from the hub (${text})`;
}

module.exports = { loadModel };
