#!/usr/bin/env node
'use strict';
// Assembles the server's WebAssembly text files into the binaries beside them
// (core/grep/byte-scan.wat into core/grep/byte-scan.wasm). The binaries are committed, so that
// the server needs no assembler; a test checks that each one is what its text assembles to.
//
// Usage: node tools/build-wasm.js [--check]   (--check: exit 1 if a binary differs, write nothing)
const fs = require('node:fs');
const path = require('node:path');

const SOURCES = ['core/grep/byte-scan.wat'];
const ROOT = path.join(__dirname, '..');

/** The binary that the text file `source` (a path from the repository's root) assembles to. */
async function assemble(source) {
  const wabt = await require('wabt')();
  const text = fs.readFileSync(path.join(ROOT, source), 'utf8');
  const parsed = wabt.parseWat(path.basename(source), text, { simd: true, bulk_memory: true });
  try {
    parsed.resolveNames();
    parsed.validate();
    return Buffer.from(parsed.toBinary({ write_debug_names: false }).buffer);
  } finally {
    parsed.destroy();
  }
}

const binaryOf = (source) => source.replace(/\.wat$/, '.wasm');

async function main() {
  const check = process.argv.includes('--check');
  let differs = false;
  for (const source of SOURCES) {
    const bytes = await assemble(source);
    const target = path.join(ROOT, binaryOf(source));
    if (check) {
      const same = fs.existsSync(target) && fs.readFileSync(target).equals(bytes);
      if (!same) console.error(`${binaryOf(source)} is not what ${source} assembles to: run node tools/build-wasm.js`);
      differs ||= !same;
    } else {
      fs.writeFileSync(target, bytes);
      console.log(`wrote ${binaryOf(source)} (${bytes.length} bytes)`);
    }
  }
  if (differs) process.exitCode = 1;
}

if (require.main === module) main();

module.exports = { SOURCES, assemble, binaryOf };
