'use strict';
const assert = require('node:assert');
const { test } = require('node:test');

const { compilePattern, grep } = require('../grep');
const { renderJson, renderText } = require('../render-grep');

const files = [
  { path: 'a.c', text: 'int a;\nint auth;\nint b;\nint c;\nint d;\nint authz;\nint e;\n' },
  { path: 'src/b.c', text: 'auth\n' },
];

function render(options) {
  const regex = compilePattern('auth', false);
  const contextLines = options.contextLines ?? 0;
  const groups = grep(files, { regex, contextLines, maxMatches: options.maxMatches });
  const total = groups.reduce((n, g) => n + g.lines.length, 0);
  const result = { groups, total, truncated: options.truncated ?? false };
  const all = { regex, pattern: 'auth', root: '/p', color: false, decorate: false, contextLines, ...options };
  return options.json ? renderJson(result, { query: 'auth', ...all }) : renderText(result, all);
}

test('plain lines and the closing count', () => {
  assert.strictEqual(render({}), 'a.c:2:5: int auth;\na.c:6:5: int authz;\nsrc/b.c:1:1: auth\n3 matches in 2 files\n');
  assert.strictEqual(render({ decorate: true }).split('\n')[0], 'grep /auth/ in /p');
  assert.strictEqual(
    render({ maxMatches: 1, truncated: true }),
    'a.c:2:5: int auth;\n1 match in 1 file (stopped at --max-matches 1; more lines match)\n',
  );
});

test('context lines, grep style', () => {
  assert.strictEqual(
    render({ contextLines: 1 }),
    'a.c-1- int a;\na.c:2:5: int auth;\na.c-3- int b;\n--\na.c-5- int d;\na.c:6:5: int authz;\na.c-7- int e;\n' +
      '--\nsrc/b.c:1:1: auth\n3 matches in 2 files\n',
  );
  // Groups that touch are not parted.
  assert.ok(!render({ contextLines: 2 }).split('\n--\nsrc/b.c')[0].includes('--'));
});

test('colour only when asked, and not one escape byte without it', () => {
  const coloured = render({ color: true, decorate: true });
  assert.ok(coloured.includes('\x1b[1;38;5;220mauth\x1b[0m'));
  assert.ok(!render({ contextLines: 1, decorate: true }).includes('\x1b'));
});

test('JSON holds the query, the mode and every match with its context', () => {
  const answer = JSON.parse(render({ json: true, contextLines: 1 }));
  assert.strictEqual(answer.query, 'auth');
  assert.strictEqual(answer.mode, 'grep');
  assert.strictEqual(answer.total, 3);
  assert.deepStrictEqual(answer.matches[0], {
    path: 'a.c',
    line: 2,
    column: 5,
    text: 'int auth;',
    before: [{ line: 1, text: 'int a;' }],
    after: [{ line: 3, text: 'int b;' }],
  });
});
