'use strict';
// The quick test of which names a rule can match must never change a verdict: IgnoreRules
// judges every path as the `ignore` package's own test() does, on rules of every shape.
const assert = require('node:assert');
const { test } = require('node:test');
const ignore = require('ignore');

const { IgnoreRules } = require('../../files/ignore-rules');

// Rules of the shapes real ignore files hold, and the odd ones (escapes, classes left open,
// a byte-order mark, trailing spaces, "**" everywhere it can stand).
const RULES = [
  '*.o', '*.o.*', '.*', '!.gitignore', 'build/', '/build', '!build/', 'a/**/b', 'foo/**', '**/foo',
  '[ab]*.c', '*.[ch]', 'x?z', '\\#*#', '\\!bang', 'cscope.*', 'patches-*', '/arch/*/gen/',
  'name with space  ', 'trailing\\ ', '[a/b]', '[unclosed', '\uFEFFbom', '#comment', '', '   ',
  '!*.c', 'src/', '*', 'a*b*c', '*~', 'ab[]c]', '/*', '!/src/', 'src/*.c', '!a.o', 'gen',
  '**', 'a/', '!x.o', '*.c.[012]*.*', 'x.o/', '!/arch/', 'arch/*', '?', '[!a]*', 'ab*', '*b',
];
const NAMES = [
  'a', 'b', 'ab', 'abc', 'src', 'build', 'foo', 'x.o', 'y.c', 'a.o', 'a.o.cmd', 'z.c.0x.y',
  '.gitignore', '.hidden', 'cscope.out', '#tmp#', '!bang', 'bang', 'name with space', 'trailing ',
  'xyz', 'x', 'arch', 'gen', 'bom', 'a]', 'ab]c]', 'h.h', 'file~', 'patches-1', '[unclosed',
];

// A small deterministic generator (mulberry32), so that a failure can be run again.
function generator(seed) {
  let state = seed;
  return (n) => {
    state = (state + 0x6d2b79f5) | 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return Math.floor((((t ^ (t >>> 14)) >>> 0) / 4294967296) * n);
  };
}

test("verdicts equal the ignore package's own on random rules and paths", () => {
  const pick = generator(7);
  let decided = 0;
  for (let set = 0; set < 400; set++) {
    const lines = Array.from({ length: 1 + pick(8) }, () => RULES[pick(RULES.length)]);
    const text = lines.join(pick(4) === 0 ? '\r\n' : '\n');
    const rules = new IgnoreRules(text);
    const reference = ignore({ ignorecase: false }).add(text);
    for (let n = 0; n < 60; n++) {
      const segments = Array.from({ length: 1 + pick(4) }, () => NAMES[pick(NAMES.length)]);
      const isDir = pick(2) === 0;
      // The verdicts on the directories above, as a walk that reaches the path has them.
      let parent = null;
      for (let depth = 1; depth < segments.length; depth++) parent = rules.judge(segments.slice(0, depth).join('/'), true, parent);
      const rel = segments.join('/');
      const expected = reference.test(rel + (isDir ? '/' : ''));
      const verdict = rules.judge(rel, isDir, parent);
      assert.deepStrictEqual({ ignored: verdict.ignored, unignored: verdict.unignored }, { ...expected }, `rules ${JSON.stringify(text)}, path ${rel}${isDir ? '/' : ''}`);
      if (expected.ignored || expected.unignored) decided++;
    }
  }
  // The table must exercise both verdicts, not only the quick "no rule can match".
  assert.ok(decided > 2000, `only ${decided} paths had a verdict`);
});
