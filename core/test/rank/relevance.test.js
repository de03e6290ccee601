'use strict';
// The relevance check: a small set of queries over real code (two of the server's own pinned
// packages, and lodash, a development package kept for it) with the rank each answer had when
// the set was last accepted (relevance/ranks.json). It names every query that moved and fails
// when one falls, so that a change of a weight or a rule that moves a result down is seen, even
// where another query gains as much. After a change that is meant, accept the new ranks with
// NUVRA_RELEVANCE_ACCEPT=1 and say in the commit what moved.
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');

const { rankAcross } = require('../../search/ranked');
const { readyModel } = require('../support/model');
const { loadFiles, searchOf } = require('../support/project');

const HERE = path.join(__dirname, 'relevance');
const SET = JSON.parse(fs.readFileSync(path.join(HERE, 'queries.json'), 'utf8'));
const RANKS = path.join(HERE, 'ranks.json');
const PROJECT = path.join(__dirname, '../../..');

// An expected name written with its owner is met by a member named alone.
const namesMatch = (shown, expected) => shown === expected || expected.split(/::|[.:]/).pop() === shown;
const mrr = (ranks) => ranks.reduce((sum, r) => sum + (r > 0 ? 1 / r : 0), 0) / ranks.length;

test('the relevance set ranks its answers no worse than when it was accepted', async (t) => {
  const ranks = {};
  for (const [tree, where] of Object.entries(SET.trees)) {
    // A copy outside the project: ignore rules above the project's root do not reach it.
    const root = fs.mkdtempSync(path.join(os.tmpdir(), `nuvra-relevance-${tree}-`));
    fs.cpSync(path.join(PROJECT, where), root, { recursive: true });
    const files = await loadFiles(root, { watch: false });
    try {
      const model = await readyModel(files.pool);
      for (const [of, query, expected] of SET.queries) {
        if (of !== tree) continue;
        const search = { ...searchOf(`q=${encodeURIComponent(query)}&k=10`), resolution: 'summary', partial: false, pattern: undefined };
        const { results } = await rankAcross(files.pool, search, model);
        ranks[`${tree}: ${query}`] = results.slice(0, 10).findIndex((r) => expected.some(([file, name]) => r.path === file && namesMatch(r.name, name))) + 1;
      }
    } finally {
      await files.close();
      fs.rmSync(root, { recursive: true, force: true });
    }
  }
  if (process.env.NUVRA_RELEVANCE_ACCEPT === '1') fs.writeFileSync(RANKS, `${JSON.stringify(ranks, null, 2)}\n`);
  const accepted = JSON.parse(fs.readFileSync(RANKS, 'utf8'));
  const worse = (rank, was) => (rank === 0 ? was > 0 : was > 0 && rank > was);
  const fell = [];
  for (const [query, rank] of Object.entries(ranks)) {
    const was = accepted[query] ?? 0;
    if (was === rank) continue;
    t.diagnostic(`moved ${worse(rank, was) ? 'down' : 'up'}: ${query}: ${was || 'none'} -> ${rank || 'none'}`);
    if (worse(rank, was)) fell.push(query);
  }
  const now = mrr(Object.values(ranks));
  const before = mrr(Object.keys(ranks).map((query) => accepted[query] ?? 0));
  t.diagnostic(`MRR@10 ${now.toFixed(3)} (accepted ${before.toFixed(3)})`);
  assert.deepStrictEqual(fell, [], 'answers fell below their accepted ranks');
  assert.ok(now >= before - 1e-9, `MRR@10 fell from ${before.toFixed(3)} to ${now.toFixed(3)}`);
});
