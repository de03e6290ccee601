'use strict';
// Ranked searches across real workers: what the answer holds, whatever the share of the files
// each worker holds.
const assert = require('node:assert');
const { test } = require('node:test');

const { rankAcross } = require('../../rank/ranked-search');
const { loadFiles, makeTree, searchOf } = require('../support/project');

// The ranked search that the query string asks for, as the server passes it on.
function searchFor(query) {
  const search = searchOf(query);
  return { ...search, resolution: 'summary', partial: false, pattern: undefined };
}

const where = (results) => results.map((r) => `${r.path}:${r.start}`);

test('a query of one-letter words finds what holds them, the name it spells first', async () => {
  const root = makeTree({
    'lib/g.py': 'def g(x):\n    return x + 1\n\n\ndef h(x):\n    return x\n',
    'lib/use.py': 'from lib import g\n\n\ndef twice(x):\n    return g(g(x))\n',
    'lib/other.py': 'def unrelated():\n    return "gg"\n',
    'lib/upper.py': 'G = 9.81\n',
  });
  const files = await loadFiles(root);
  try {
    const { results } = await rankAcross(files.pool, searchFor('q=g&k=10'));
    assert.strictEqual(`${results[0].path} ${results[0].name}`, 'lib/g.py g');
    assert.ok(where(results).includes('lib/use.py:4'), where(results).join(' '));
    assert.ok(results.some((r) => r.path === 'lib/upper.py'));
    assert.ok(!results.some((r) => r.path === 'lib/other.py'));
  } finally {
    await files.close();
  }
});
