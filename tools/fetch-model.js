#!/usr/bin/env node
'use strict';
// Downloads the semantic stage's model (NUVRA_SEARCH_MODEL, or the default) into the hub
// client's cache once and loads it, so that the tests that need it find it there. Exits 1,
// saying why, when it cannot be had.
const { modelChoice } = require('../core/model/choice');
const { loadModel } = require('../core/model/load');

async function main() {
  const choice = modelChoice(process.env);
  if (choice.kind === 'none') {
    console.log('fetch-model: NUVRA_SEARCH_MODEL=none: nothing to fetch');
    return;
  }
  const began = performance.now();
  let shown = -1;
  const model = await loadModel(choice, (fraction) => {
    const percent = Math.floor(fraction * 100);
    if (percent >= shown + 25) console.log(`fetch-model: ${choice.name}: ${(shown = percent)}%`);
  });
  console.log(`fetch-model: ${model.name} (${model.dimensions} dimensions) in ${choice.kind === 'hub' ? choice.cacheDir : 'its folder'}, ready in ${Math.round(performance.now() - began)} ms`);
}

main().catch((error) => {
  console.error(`fetch-model: ${error.message}`);
  process.exit(1);
});
