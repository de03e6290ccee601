'use strict';
// A transformer encoder run by the ONNX runtime (8-bit weights where the model has them): a
// text's vector is the mean of its token vectors, normalised, as sentence models are trained.
// One text a run: 8-bit weights scale their activations per run, so a text run beside others
// would get a vector that depends on them (and an order on how the candidates fell to the
// workers); alone, it is the same whatever else is asked, and costs no more at this size.
const { hubClient, modelId } = require('./hub');
const { normaliseRows } = require('./normalise');

const MAX_TOKENS = 96; // a chunk's first tokens: its name, doc comment and signature come first

/**
 * Loads the encoder of `choice`; `onProgress(fraction)` hears of the download. Returns
 * { dimensions, embed(texts): a Float32Array of one normalised vector per text, recipe: how a
 * vector is made (vectors kept are used again only when it is the same) }.
 */
async function loadTransformer(choice, onProgress) {
  const { AutoModel, AutoTokenizer } = hubClient(choice);
  const id = modelId(choice);
  const progress_callback = (event) => event.status === 'progress_total' && onProgress(event.progress / 100);
  const tokenizer = await AutoTokenizer.from_pretrained(id, { progress_callback });
  // One thread per worker: the workers embed their own candidates side by side.
  const model = await AutoModel.from_pretrained(id, { dtype: 'q8', progress_callback, session_options: { intraOpNumThreads: 1, interOpNumThreads: 1 } });
  let dimensions = model.config.hidden_size ?? 0;

  async function embed(texts) {
    const vectors = new Float32Array(texts.length * dimensions);
    for (let t = 0; t < texts.length; t++) vectors.set(await embedOne(texts[t]), t * dimensions);
    return vectors;
  }

  async function embedOne(text) {
    const { last_hidden_state: hidden } = await model(tokenizer([text], { truncation: true, max_length: MAX_TOKENS }));
    const [, length, width] = hidden.dims;
    const vector = new Float32Array(width);
    for (let p = 0; p < length; p++) for (let k = 0; k < width; k++) vector[k] += hidden.data[p * width + k];
    return normaliseRows(vector, width);
  }
  // The width is the model's output's: one text tells it for a config that does not.
  if (dimensions === 0) dimensions = (await embedOne('x')).length;
  return { dimensions, embed, recipe: `mean of ${MAX_TOKENS} tokens` };
}

module.exports = { loadTransformer, MAX_TOKENS };
