'use strict';
// A static model (a tokenizer and one matrix, a row per token, as model2vec distils them): a
// text's vector is the mean of its tokens' rows, normalised. No network runs, so it costs
// microseconds a chunk where a transformer costs milliseconds.
const fs = require('fs');
const path = require('path');

const { hubClient, hubFile, modelId } = require('./hub');
const { normaliseRows } = require('./normalise');
const { readMatrix } = require('./safetensors');

const MAX_TOKENS = 512; // a chunk's first tokens

/** Whether the folder `dir` holds a static model rather than an ONNX one. */
const isStaticFolder = (dir) =>
  fs.existsSync(path.join(dir, 'tokenizer.json')) && fs.existsSync(path.join(dir, 'model.safetensors')) && !fs.existsSync(path.join(dir, 'onnx'));

/** Loads the static model of `choice` (see loadTransformer for what it returns). */
async function loadStatic(choice, onProgress) {
  const { AutoTokenizer } = hubClient(choice);
  const tokenizer = await AutoTokenizer.from_pretrained(modelId(choice));
  const file = await hubFile(choice, 'model.safetensors', (loaded, total) => total > 0 && onProgress(loaded / total));
  const { rows, columns, values } = readMatrix(file);
  function embed(texts) {
    const vectors = new Float32Array(texts.length * columns);
    // A text of no known token keeps a zero vector: its cosine with anything is 0.
    texts.forEach((text, t) => {
      for (const id of tokenizer.encode(text, { add_special_tokens: false }).slice(0, MAX_TOKENS)) {
        if (id < 0 || id >= rows) continue;
        for (let k = 0; k < columns; k++) vectors[t * columns + k] += values[id * columns + k];
      }
    });
    return Promise.resolve(normaliseRows(vectors, columns));
  }
  return { dimensions: columns, embed, recipe: `static, ${MAX_TOKENS} tokens` };
}

module.exports = { loadStatic, isStaticFolder };
