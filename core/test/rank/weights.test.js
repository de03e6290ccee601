'use strict';
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');

const { LEXICAL_FEATURES, RERANK_FEATURES, WEIGHTS, loadWeights } = require('../../rank/features');
const { Tally } = require('../../rank/signals');
const { checksum, fit, prepare, readData } = require('../../../bench/fit_weights');

const ROOT = path.join(__dirname, '..', '..', '..');
const SAVED = JSON.parse(fs.readFileSync(path.join(ROOT, 'core', 'rank', 'weights.json'), 'utf8'));

test('the weights in use are the ones the committed script fits on the committed data', () => {
  const prepared = readData(path.join(ROOT, SAVED.fitted.data)).queries.map(prepare);
  const start = loadWeights(path.join(ROOT, 'bench', 'fit', 'start-weights.json'));
  const { weights } = fit(prepared, start);
  assert.strictEqual(checksum(weights), SAVED.fitted.checksum);
  assert.deepStrictEqual({ lexical: weights.lexical, rerank: weights.rerank }, { lexical: WEIGHTS.lexical, rerank: WEIGHTS.rerank });
});

test('a weights table without a feature, or with a weight outside its range, is refused', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'weights-'));
  const write = (change) => {
    const table = JSON.parse(JSON.stringify(SAVED));
    change(table);
    const file = path.join(dir, 'weights.json');
    fs.writeFileSync(file, JSON.stringify(table));
    return file;
  };
  assert.doesNotThrow(() => loadWeights(write(() => {})));
  const cases = [
    [(t) => delete t.lexical.bm25, /bm25/],
    [(t) => (t.lexical.test = 1.5), /test/],
    [(t) => (t.lexical.depth = 0.5), /depth/],
    [(t) => (t.rerank.question['evidence-name'] = -1), /rerank.question: the weight of evidence-name/],
    [(t) => delete t.rerank.keywords, /rerank.keywords/],
  ];
  for (const [change, message] of cases) assert.throws(() => loadWeights(write(change)), message);
});

test('every feature has a weight, and a replayed score is the tally that made it', () => {
  for (const feature of LEXICAL_FEATURES) assert.ok(feature.name in WEIGHTS.lexical, feature.name);
  for (const feature of RERANK_FEATURES) assert.ok(feature.name in WEIGHTS.rerank.keywords, feature.name);
  const tally = new Tally(true, WEIGHTS.lexical);
  tally.reset();
  tally.add('bm25', 0.6);
  tally.add('whole-name', 1);
  tally.scale('test');
  tally.add('depth', 3);
  const scales = new Set(LEXICAL_FEATURES.filter((f) => f.kind === 'scale').map((f) => f.name));
  assert.strictEqual(Tally.replay(tally.signals, WEIGHTS.lexical, scales), tally.score);
  const expected = (0.6 * WEIGHTS.lexical.bm25 + WEIGHTS.lexical['whole-name']) * WEIGHTS.lexical.test + 3 * WEIGHTS.lexical.depth;
  assert.ok(Math.abs(tally.score - expected) < 1e-9);
  assert.ok(Math.abs(tally.signals.reduce((n, s) => n + s.share, 0) - tally.score) < 1e-9);
});
