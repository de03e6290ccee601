'use strict';
// The semantic stage's model for the tests: the one the environment names (the default unless
// NUVRA_SEARCH_MODEL says otherwise), downloaded into the hub client's cache once (.ci/run
// does it before the tests) and loaded in a pool's workers.
const { modelChoice } = require('../../model/choice');
const { ModelStage } = require('../../model/stage');
const { SILENT } = require('../../log');

/** A ModelStage of `choice` whose model is loaded in the workers of `pool`; throws when it cannot be. */
async function readyModel(pool, choice = modelChoice(process.env)) {
  const stage = new ModelStage(choice, SILENT);
  await stage.start(pool);
  if (!stage.ready) throw new Error(`the model could not be loaded: ${stage.reason}`);
  return stage;
}

module.exports = { readyModel };
