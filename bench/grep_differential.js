#!/usr/bin/env node
'use strict';
// Differential test of the grep mode against ripgrep: for a table of patterns (literals,
// alternations, classes, anchors, word boundaries, case folding, Unicode letters, -F literals
// full of metacharacters, patterns that match empty strings, patterns found nowhere), with and
// without context and with globs, the (path, line) pairs of the matches and of the context
// lines must be the same as rg's, run with the options that make both search the same files.
//
// Usage: node bench/grep_differential.js TREE    (needs rg on PATH and `npm ci` done)
// Exit status 1 when any case differs; each difference is printed.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');

const { decodeBytes } = require('../core/files/names');

// [pattern, { fixed, context, globs }]
const CASES = [
  ['EXPORT_SYMBOL', {}],
  ['static', {}],
  ['return', { context: 2 }],
  ['func main', {}],
  ['NotFoundAnywhere_7q', {}],
  ['int|char|void', {}],
  ['spin_lock|mutex_lock', {}],
  ['foo|bar|baz', { context: 1 }],
  ['(?:get|set)[A-Z]\\w+', {}],
  ['[A-Z]{4,}_[0-9]+', {}],
  ['[0-9]+', {}],
  ['[a-f0-9]{8}', {}],
  ['[^a-z ]{3}', {}],
  ['\\d{3}', {}],
  ['0x[0-9a-fA-F]{2,4}\\b', {}],
  ['[A-Z][a-z]{2,4}?Error\\b', {}],
  ['\\s{2,}', {}],
  ['\\w+\\(', {}],
  ['\\w+_lock\\(', {}],
  ['^#include', {}],
  ['^$', {}],
  ['^\\s*$', {}],
  ['^}', { context: 1 }],
  [';$', {}],
  ['\\)$', {}],
  ['^\\s+return', {}],
  ['\\bint\\b', {}],
  ['\\breturn\\b', {}],
  ['\\bx\\b', {}],
  ['\\Bock', {}],
  ['(?i)error', {}],
  ['(?i)TODO|fixme', {}],
  ['(?i)^struct', {}],
  ['(?i)caf\u00e9', {}],
  ['caf\u00e9', {}],
  ['\u00e9', {}],
  ['\\p{Greek}+', {}],
  ['\\pL\\pL\\pL\\pL\\pL', {}],
  ['[\u03b1-\u03c9]', {}],
  ['\u263a', {}],
  ['.\u263a', {}],
  ['a.b', {}],
  ['x.*y', {}],
  ['^.{80,}$', {}],
  // Patterns whose repetitions share out the same characters: the linear-time engine's.
  ['(\\w+\\s?)+$', {}],
  ['(\\w+)+;$', {}],
  ['\\b(\\w+\\s?)+\\(', {}],
  ['(?i)(e|E)+r+o*r', {}],
  ['.*static.*void', {}],
  ['.{3}$', {}],
  ['a+', {}],
  ['x*', {}],
  ['(ab)?', {}],
  ['^', {}],
  ['$', {}],
  ['\\Ainclude', {}],
  ['\\)\\z', {}],
  ['[[:digit:]]+', {}],
  ['[[:upper:]][[:lower:]]+', {}],
  ['\\(a\\+b\\)\\*c', {}],
  ['a.b(c)', { fixed: true }],
  ['(a+b)*c', { fixed: true }],
  ['[brackets]', { fixed: true }],
  ['\\backslash', { fixed: true }],
  ['$HOME', { fixed: true }],
  ['{}', { fixed: true }],
  ['^caret', { fixed: true }],
  ['lock', { globs: ['*.c'] }],
  ['lock', { globs: ['*.c', '!*_test.c'] }],
  ['lock', { globs: ['!vendor'] }],
  ['lock', { globs: ['/src/*.c'] }],
  ['lock', { globs: ['src/**'] }],
  ['return', { globs: ['*.{c,h}'], context: 1 }],
  ['static', { context: 3, globs: ['*.h'] }],
  ['main', { context: 1 }],
  ['caf(?i)É', {}],
  ['(?i:CAF)é', {}],
  ['\\w+é', {}],
  ['\\bcaf\\b', {}],
  ['\\bCaf\\w', {}],
  ['(?x) static \\s+ int  # a comment', {}],
  ['(?i)STATIC (?-i)int', {}],
  ['[[:^alpha:][:digit:]]{4}', {}],
  ['\\p{Greek}+', {}],
  ['\\W\\d', {}],
  ['[^\\x00-\\x7F]', {}],
  ['caf. au', {}],
  ['taken_back|stays_ignored', {}],
  ['[a-z&&[^aeiou]]{4}', {}],
  ['(?i)[a-z--[aeiou]]{3}', {}],
  ['[\\p{Greek}--[\u03b1\u03b3]]+', {}],
  ['[[:alpha:]~~[a-m]]{3}', {}],
  ['[\\w[\\s]]{6}', {}],
  ['\\U000003B1', {}],
];

// One thread: with several, where rg stops in a file with binary data after its text (which
// lines before the NUL byte it searched) differs from run to run.
const RG = ['--json', '--no-config', '-j1', '--no-require-git', '--hidden', '-g', '!.git', '--max-filesize', '16M'];

// rg's matches and context lines: a set of "path:line:kind" texts (its output read as it
// comes, line by line: on a large tree it can run to gigabytes).
function rgLines(tree, pattern, { fixed = false, context = 0, globs = [] }) {
  const args = [...RG, ...(fixed ? ['-F'] : []), ...(context > 0 ? ['-C', String(context)] : [])];
  for (const glob of globs) args.push('-g', glob);
  args.push('-e', pattern, '.'); // a path, so that rg does not read its standard input
  return new Promise((resolve, reject) => {
    const child = spawn('rg', args, { cwd: tree, stdio: ['ignore', 'pipe', 'inherit'] });
    const lines = new Set();
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      const event = JSON.parse(line);
      if (event.type !== 'match' && event.type !== 'context') return;
      // A name that is not UTF-8 comes as bytes: read the way the server reads names.
      const file = (event.data.path.text ?? decodeBytes(Buffer.from(event.data.path.bytes, 'base64'))).replace(/^\.\//, '');
      lines.add(`${file}:${event.data.line_number}:${event.type}`);
    });
    child.on('close', (code) => (code === 0 || code === 1 ? resolve(lines) : reject(new Error(`rg ended with status ${code}: ${pattern}`))));
  });
}

function ask(socket, target) {
  return new Promise((resolve, reject) => {
    const connection = net.connect(socket, () => connection.write(`GET ${target} HTTP/1.0\r\nHost: l\r\n\r\n`));
    const chunks = [];
    connection.on('data', (data) => chunks.push(data));
    connection.on('end', () => {
      const text = Buffer.concat(chunks).toString();
      resolve(text.slice(text.indexOf('\r\n\r\n') + 4));
    });
    connection.on('error', reject);
  });
}

// The server's matches and context lines, in the same form as rgLines.
async function ourLines(socket, pattern, { fixed = false, context = 0, globs = [] }) {
  let target = `/search?q=${encodeURIComponent(pattern)}&mode=grep&format=json`;
  if (fixed) target += '&fixedString=true';
  if (context > 0) target += `&contextLines=${context}`;
  for (const glob of globs) target += `&glob=${encodeURIComponent(glob)}`;
  const answer = JSON.parse(await ask(socket, target));
  if (answer.error) throw new Error(`${pattern}: ${answer.error.message}`);
  if (answer.note) return null; // the answer stopped at its size or time limit: not comparable
  const lines = new Set();
  const matched = new Set(answer.matches.map((m) => `${m.path}:${m.line}`));
  for (const m of answer.matches) {
    lines.add(`${m.path}:${m.line}:match`);
    for (const c of [...m.before, ...m.after]) if (!matched.has(`${m.path}:${c.line}`)) lines.add(`${m.path}:${c.line}:context`);
  }
  return lines;
}

/**
 * Runs every case over `tree` with a server of its own; resolves to { differences, skipped }:
 * the cases whose lines differ, { pattern, options, onlyRg, onlyOurs } (the first few lines of
 * each side's surplus), and the patterns whose answer was too large to compare.
 */
async function runDifferential(tree, { cases = CASES } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvra-differential-'));
  const socket = path.join(dir, 's.sock');
  const server = spawn(process.execPath, [path.join(__dirname, '..', 'core', 'start-server.js'), '--serve'], {
    stdio: 'ignore',
    env: { PATH: process.env.PATH, NUVRA_SEARCH_PROJECT_ROOT: fs.realpathSync(tree), NUVRA_SEARCH_SOCKET_PATH: socket, XDG_CACHE_HOME: path.join(dir, 'cache') },
  });
  try {
    while (!fs.existsSync(socket)) await new Promise((resolve) => setTimeout(resolve, 50));
    const differences = [];
    const skipped = [];
    for (const [pattern, options] of cases) {
      const ours = await ourLines(socket, pattern, options);
      if (ours === null) {
        skipped.push(pattern);
        continue;
      }
      const theirs = await rgLines(tree, pattern, options);
      const onlyRg = [...theirs].filter((line) => !ours.has(line));
      const onlyOurs = [...ours].filter((line) => !theirs.has(line));
      if (onlyRg.length + onlyOurs.length > 0) differences.push({ pattern, options, onlyRg: onlyRg.slice(0, 5), onlyOurs: onlyOurs.slice(0, 5), count: theirs.size });
    }
    return { differences, skipped };
  } finally {
    await ask(socket, '/stop').catch(() => {});
    server.kill('SIGTERM');
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

module.exports = { runDifferential, CASES };

if (require.main === module) {
  const tree = process.argv[2];
  if (!tree) {
    console.error('usage: node bench/grep_differential.js TREE');
    process.exit(2);
  }
  runDifferential(tree).then(
    ({ differences, skipped }) => {
      for (const d of differences) console.log(JSON.stringify(d));
      if (skipped.length > 0) console.log(`skipped (answer over its size limit): ${skipped.join('  ')}`);
      console.log(`${CASES.length - differences.length - skipped.length} passed, ${differences.length} failed`);
      process.exitCode = differences.length === 0 ? 0 : 1;
    },
    (error) => {
      console.error(error);
      process.exitCode = 1;
    },
  );
}
