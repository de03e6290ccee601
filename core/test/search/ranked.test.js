'use strict';
// Ranked searches across real workers: what the answer holds, whatever the share of the files
// each worker holds.
const assert = require('node:assert');
const { test } = require('node:test');

const { rankAcross } = require('../../search/ranked');
const { readyModel } = require('../support/model');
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

// A project with many candidates for a few queries: definitions that share their words and
// names in many files, identical files (ties), callers and callees, tests and a type's methods.
function manyCandidates() {
  const files = {};
  const verbs = ['parse', 'load', 'read', 'write', 'check', 'open'];
  const nouns = ['config', 'file', 'cookie', 'header', 'session'];
  for (let i = 0; i < 40; i++) {
    const verb = verbs[i % verbs.length];
    const noun = nouns[(i * 7) % nouns.length];
    const other = nouns[(i * 3 + 1) % nouns.length];
    const lines = [
      `def ${verb}_${noun}(text):`,
      `    """${verb} the ${noun} from its text, then the ${other}."""`,
      `    return ${verbs[(i + 1) % verbs.length]}_${other}(text) + ${'x'.repeat(1 + (i % 5))}`,
      '',
      '',
      `class ${noun[0].toUpperCase()}${noun.slice(1)}${i}:`,
      `    def ${verb}(self):`,
      `        return ${verb}_${noun}(self.${other})`,
      '',
      `    def ${verb}_${other}(self, ${noun}):`,
      `        # ${noun} ${other} ${verb}`.repeat(1 + (i % 3)),
      `        return ${noun}`,
      '',
    ];
    files[`pkg${i % 7}/mod${i}.py`] = lines.join('\n');
  }
  // The same text in several files: ties, broken by path and line wherever they are held.
  for (let i = 0; i < 6; i++) files[`same/copy${i}.py`] = 'def parse_config(text):\n    return load_file(text)\n';
  // Many chunks that hold a name without calling it, and past them the one that calls it: a
  // share that reads only its most relevant few finds another caller than one that reads all.
  for (let i = 0; i < 30; i++) files[`notes/n${i}.py`] = `def note${i}():\n    # parse config: see parse_config, the parse config reader\n    return 'parse config'\n`;
  files['zz/main.py'] = 'def run_app():\n    return parse_config(read())\n';
  // A type whose comment answers a question: a question's type counts for less.
  files['auth/store.py'] = 'class SessionStore:\n    """Where the session is stored between requests."""\n\n    def save(self, session):\n        return session\n';
  // A name and its variant that the longer comment puts first, for keywords that do not ask for it.
  files['wait/wait.py'] = 'def wait_event(q):\n    """Sleep until a condition."""\n    return q\n\n\ndef wait_event_timeout(q, t):\n    """Sleep until the condition holds: sleep until a condition, or a timeout."""\n    return wait_event(q)\n';
  for (let i = 0; i < 4; i++) files[`tests/test_mod${i}.py`] = 'def test_parse_config():\n    assert parse_config("a") == load_config("a")\n';
  return files;
}

const top = (results) => results.slice(0, 10).map((r) => `${r.path}:${r.start} ${r.name} ${r.score.toFixed(6)}`);

test('the first ten are the same for every k from 10 and for 1, 2 and 8 workers', async () => {
  const root = makeTree(manyCandidates());
  const queries = ['parse config', 'parse_config', 'how is the config parsed from its text', 'read cookie header', 'Config3.parse', 'x', 'session'];
  const options = ['', '&rerank=false', '&mode=lexical&expand=false', '&mode=hybrid', '&fusion=rrf'];
  const seen = new Map(); // query and options -> the first ten, as the first run found them
  for (const workers of [1, 2, 8]) {
    const files = await loadFiles(root, { workers });
    try {
      for (const query of queries) {
        for (const option of options) {
          for (const k of [10, 11, 30, 60, 200]) {
            const { results } = await rankAcross(files.pool, searchFor(`q=${encodeURIComponent(query)}&k=${k}${option}`));
            const key = `${query} ${option}`;
            if (!seen.has(key)) seen.set(key, top(results));
            assert.deepStrictEqual(top(results), seen.get(key), `${key}, k ${k}, ${workers} workers`);
          }
        }
      }
    } finally {
      await files.close();
    }
  }
});

test('the first ten do not depend on k when one file holds most of the candidates', async () => {
  // More chunks of one file than the later stages order, and a few elsewhere below them: the
  // places the diversity rule frees are taken from the same candidates whatever k is.
  const big = Array.from({ length: 70 }, (_, i) => `def load_table${i}(path):\n    # load table ${i}: load the table, then load its rows\n    return load(path, ${i})\n`);
  const files = await loadFiles(
    makeTree({
      'db/tables.py': big.join('\n\n'),
      ...Object.fromEntries(Array.from({ length: 6 }, (_, i) => [`other/o${i}.py`, `def helper${i}(path):\n    return path  # table\n`])),
    }),
  );
  try {
    for (const option of ['', '&rerank=false', '&mode=lexical&expand=false']) {
      const first = async (k) => top((await rankAcross(files.pool, searchFor(`q=load%20table&k=${k}${option}`))).results);
      const ten = await first(10);
      for (const k of [60, 200]) assert.deepStrictEqual(await first(k), ten, `k ${k}${option}`);
    }
  } finally {
    await files.close();
  }
});

test("explain: each result's signals add up to its score, and asking changes no result", async () => {
  const files = await loadFiles(makeTree(manyCandidates()));
  const stages = new Set();
  try {
    const model = await readyModel(files.pool);
    for (const query of ['parse config', 'parse_config', 'how is the config parsed from its text', 'where is the session stored', 'Config3.parse', 'x', 'sleep until condition']) {
      for (const option of ['', '&rerank=false', '&mode=lexical&expand=false', '&mode=hybrid', '&mode=hybrid&rerank=false', '&mode=semantic', '&mode=semantic&rerank=false', '&fusion=rrf']) {
        for (const k of [10, 60]) {
          const asked = `q=${encodeURIComponent(query)}&k=${k}${option}`;
          const plain = (await rankAcross(files.pool, searchFor(asked), model)).results;
          // Best first: a rule that moves results moves the scores with the places.
          plain.forEach((result, i) => assert.ok(i === 0 || result.score <= plain[i - 1].score, `${asked}: ${i + 1}`));
          const { results } = await rankAcross(files.pool, searchFor(`${asked}&explain=true`), model);
          assert.deepStrictEqual(results.map(({ explain: _, ...result }) => result), plain, asked);
          for (const { score, explain } of results) {
            stages.add(explain.stage);
            assert.ok(explain.signals.length > 0 && explain.signals.every((s) => typeof s.signal === 'string' && Number.isFinite(s.value)), asked);
            const sum = explain.signals.reduce((n, s) => n + s.share, 0);
            assert.ok(Math.abs(sum - score) <= 1e-9 * Math.max(1, Math.abs(score)), `${asked}: ${sum} against ${score}`);
          }
        }
      }
    }
  } finally {
    await files.close();
  }
  // Every stage placed some.
  assert.deepStrictEqual([...stages].sort(), ['graph-expansion', 'hybrid', 'lexical', 'rerank', 'semantic']);
});

test('of one file, at most seven chunks among the first ten, and two of one name, unless nothing else matches', async () => {
  const values = Array.from({ length: 12 }, (_, i) => `def deserialize_value${i}(data):\n    # deserialize the payload ${i}\n    return Deserializer(data).deserialize(${i})\n`);
  // Impl blocks of one trait, each named by it, and the trait in another file.
  const impl = (type) => `impl<'de> Deserialize<'de> for ${type} {\n    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error> {\n        deserializer.deserialize_any(Deserialize)\n    }\n}\n`;
  const files = await loadFiles(
    makeTree({
      'de/values.py': values.join('\n\n'),
      'de/mod.py': 'class Deserialize:\n    """What can deserialize itself."""\n\n    def deserialize(self, data):\n        raise NotImplementedError\n',
      'de/other.py': 'def read_item(data):\n    return data\n',
      ...Object.fromEntries(Array.from({ length: 8 }, (_, i) => [`ser/s${i}.py`, `def serialize${i}(item):\n    return deserialize_hint(item)\n`])),
      'src/de/impls.rs': ['bool', 'u8', 'u16', 'u32', 'u64', 'String', 'char', 'f32', 'f64', 'i8'].map(impl).join('\n'),
      'src/de/mod.rs': 'pub trait Deserialize {\n    fn deserialize(deserializer: D) -> Self;\n}\n',
    }),
  );
  const firstTen = async (query) => {
    const { results } = await rankAcross(files.pool, searchFor(`q=${query}&k=20`));
    // The places keep their scores, best first.
    results.forEach((result, i) => assert.ok(i === 0 || result.score <= results[i - 1].score, `${query}: ${i + 1}`));
    return results.slice(0, 10);
  };
  try {
    for (const option of ['', '&rerank=false', '&mode=hybrid']) {
      const paths = (await firstTen(`deserialize%20value${option}`)).map((r) => r.path);
      // The places the file leaves go to the other files that match (the class in de/mod.py, the
      // trait, its impl blocks), whichever the weights put first.
      assert.strictEqual(paths.filter((path) => path === 'de/values.py').length, 7, `${option}: ${paths}`);
      const others = paths.filter((path) => path !== 'de/values.py');
      assert.ok(others.length === 3 && others.every((path) => ['de/mod.py', 'src/de/mod.rs', 'src/de/impls.rs'].includes(path)), `${option}: ${paths}`);
      const named = (await firstTen(`Deserialize${option}`)).map((r) => `${r.path} ${r.name}`);
      // The impl blocks' methods share one name (and a chunker that names each block by its
      // trait, the blocks too): no name of one file more than twice.
      assert.ok(named.every((where) => named.filter((other) => other === where).length <= 2), `${option}: ${named}`);
      assert.ok(named.includes('src/de/mod.rs Deserialize'), `${option}: ${named}`);
      // Only the one file holds this word: its chunks fill the places.
      assert.deepStrictEqual((await firstTen(`payload${option}`)).map((r) => r.path), Array(10).fill('de/values.py'), option);
    }
  } finally {
    await files.close();
  }
});

test('a name called from everywhere is not followed, by its count over every share', async () => {
  const layout = {
    'net/cookie.c': 'void read_cookie(void)\n{\n\tkfree(parsed_cookie);\n}\n',
    'mm/free.c': 'void kfree(void *cookie)\n{\n\tread_parsed_cookie(cookie);\n}\n',
  };
  // Better answers than kfree, which graph expansion would move up were it followed.
  for (let i = 0; i < 12; i++) layout[`net/c${i}.c`] = `void cookie_read${i}(void)\n{\n\tread_cookie_value(cookie, read, cookie);\n}\n`;
  // More callers than graph expansion follows, though each of eight shares holds fewer.
  for (let i = 0; i < 5000; i++) layout[`drivers/d${i}.c`] = `void drop${i}(void)\n{\n\tkfree(p);\n}\n`;
  const root = makeTree(layout);
  for (const workers of [1, 8]) {
    const files = await loadFiles(root, { workers });
    try {
      const { results } = await rankAcross(files.pool, searchFor('q=read_cookie&k=10'));
      assert.strictEqual(`${results[0].path} ${results[0].name}`, 'net/cookie.c read_cookie', `${workers} workers`);
      assert.ok(!results.some((r) => r.path === 'mm/free.c'), `${workers} workers: ${results.map((r) => r.path)}`);
    } finally {
      await files.close();
    }
  }
});
