#!/usr/bin/env node
'use strict';
// The chunker over a whole tree, held against its grammars: per language, the definitions a
// grammar's tree holds (every named node of a declaring type: *_item, *_declaration,
// *_definition, *_specifier, *_signature ...) that the index holds no chunk for, and the chunks
// whose span differs from their node's; with the chunker's speed. Anyone can run it on a tree
// of their own: what it lists is where the chunker's rules (core/rank/syntax/) are short.
//
// Usage: node bench/chunk_check.js TREE [--examples N]
//   Files are those rg lists (the ignore files honoured, as the server does).
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { Parser, Language } = require('web-tree-sitter');
const { chunkFile } = require('../core/rank/chunker');
const { grammarFileOf, loadGrammarsFor, parsedLanguageOf, prepareFor, syntaxLanguageOf } = require('../core/rank/syntax-chunks');
const { firstCodeRow, lastRow, nameOf } = require('../core/rank/syntax/nodes');

const args = process.argv.slice(2);
const tree = args[0];
const examples = args.includes('--examples') ? Number(args[args.indexOf('--examples') + 1]) : 3;
if (!tree) {
  console.error('usage: node bench/chunk_check.js TREE [--examples N]');
  process.exit(2);
}

// Node types that declare something a reader looks for; the rest of the tree is code.
const DECLARING = /(?:_item|_declaration|_definition|_specifier|_spec|_signature|_elem|_alias)$/;
// Types counted only with a body (a "struct x *p" names a struct it does not define).
const WITH_BODY = new Set(['class_specifier', 'struct_specifier', 'union_specifier', 'enum_specifier', 'mod_item']);
// Of those, the ones that are no definition of their own: bindings inside bodies, parameters,
// imports, fields, a variant or a use, a shell case's branch.
const NOT_DEFINITIONS = new Set([
  'let_declaration', 'local_variable_declaration', 'variable_declaration', 'lexical_declaration', 'parameter_declaration',
  'field_declaration', 'import_declaration', 'package_declaration', 'use_declaration', 'extern_crate_declaration',
  'import_spec', 'var_spec', 'const_spec', 'field_declaration_list', 'attribute_item', 'inner_attribute_item',
  'storage_class_specifier', 'type_qualifier', 'access_specifier', 'virtual_specifier', 'explicit_function_specifier',
  'primitive_type', 'sized_type_specifier', 'enum_variant', 'enumerator', 'macro_invocation', 'ambient_declaration',
  'optional_parameter', 'required_parameter', 'public_field_definition', 'field_definition', 'variable_declarator',
  'constant_declaration', 'module_declaration', 'requires_module_directive', 'static_initializer', 'property_signature',
  'index_signature', 'call_signature', 'construct_signature', 'friend_declaration', 'using_declaration',
  'import_specifier', 'export_specifier', 'with_item', 'optional_parameter_declaration', 'constraint_elem', 'variadic_parameter_declaration', 'lambda_capture_specifier', 'namespace_alias_definition', 'concept_definition', 'linkage_specification', 'type_parameter_declaration',
  'optional_type_parameter_declaration', 'variadic_type_parameter_declaration', 'template_declaration',
  'placeholder_type_specifier', 'decltype', 'dependent_type', 'case_item', ...WITH_BODY,
]);

function filesOf(root) {
  const out = execFileSync('rg', ['--files', '--no-require-git', '-0'], { cwd: root, maxBuffer: 1 << 30 });
  return out.toString('utf8').split('\0').filter((f) => f !== '' && syntaxLanguageOf(f) !== null);
}

// The grammar's definitions in `text`: [{ type, name, start, end }], lines from 1.
function grammarDefinitions(parser, text) {
  const found = [];
  const tree = parser.parse(text);
  // Depth first over a cursor: the trees of generated code are too deep for a recursion.
  const cursor = tree.walk();
  for (let more = true; more; ) {
    const type = cursor.nodeType;
    if (cursor.nodeIsNamed && (DECLARING.test(type) || WITH_BODY.has(type))) {
      const node = cursor.currentNode;
      const declaring = WITH_BODY.has(type) ? node.childForFieldName('body') !== null : !NOT_DEFINITIONS.has(type);
      const name = declaring ? nameOf(node) || node.childForFieldName('declarator')?.text?.match(/[~\w]+(?=\s*\()/)?.[0] || '' : '';
      if (name !== '') found.push({ type, name, start: firstCodeRow(node) + 1, end: lastRow(node) + 1 });
    }
    if (cursor.gotoFirstChild()) continue;
    while (!cursor.gotoNextSibling()) {
      if (!cursor.gotoParent()) {
        more = false;
        break;
      }
    }
  }
  cursor.delete();
  tree.delete();
  return found;
}

async function main() {
  const files = filesOf(tree);
  await loadGrammarsFor(files, (why) => console.error(why));
  const parsers = new Map();
  const perLanguage = new Map();
  const stats = (language) => {
    if (!perLanguage.has(language)) perLanguage.set(language, { files: 0, bytes: 0, ms: 0, chunks: 0, grammar: 0, missing: new Map(), spans: [] });
    return perLanguage.get(language);
  };
  for (const rel of files) {
    let text;
    try {
      text = fs.readFileSync(path.join(tree, rel), 'utf8');
    } catch {
      continue;
    }
    const language = parsedLanguageOf(rel, text);
    if (language === null) continue;
    const s = stats(language);
    const began = process.hrtime.bigint();
    const chunks = chunkFile(rel, text).filter((c) => c.kind !== 'window');
    s.ms += Number(process.hrtime.bigint() - began) / 1e6;
    s.files++;
    s.bytes += text.length;
    s.chunks += chunks.length;
    if (!parsers.has(language)) {
      const parser = new Parser();
      parser.setLanguage(await Language.load(grammarFileOf(language)));
      parsers.set(language, parser);
    }
    // A chunk stands for a node when it begins on the node's first line, or bears its name
    // within it (an impl block is named by its type, the grammar's first name may be a trait's).
    const byStart = new Map(chunks.map((c) => [c.start, c]));
    for (const d of grammarDefinitions(parsers.get(language), prepareFor(language, text))) {
      s.grammar++;
      const same = byStart.has(d.start) ? [byStart.get(d.start)] : chunks.filter((c) => c.name === d.name && c.start <= d.end && d.start <= c.end);
      if (same.length === 0) {
        const list = s.missing.get(d.type) ?? [];
        list.push(`${rel}:${d.start} ${d.name}`);
        s.missing.set(d.type, list);
      } else if (!same.some((c) => c.start === d.start && c.end === d.end)) {
        s.spans.push(`${rel}:${d.start}-${d.end} ${d.name} (chunk ${same[0].start}-${same[0].end})`);
      }
    }
  }
  for (const [language, s] of [...perLanguage].sort()) {
    const missing = [...s.missing.values()].reduce((n, l) => n + l.length, 0);
    console.log(`${language}: ${s.files} files, ${(s.bytes / 1e6).toFixed(1)} MB chunked at ${(s.bytes / 1e3 / s.ms).toFixed(1)} MB/s; ${s.chunks} definitions; grammar nodes ${s.grammar}, without a chunk ${missing}, span differs ${s.spans.length}`);
    for (const [type, list] of [...s.missing].sort((a, b) => b[1].length - a[1].length)) {
      console.log(`  missing ${type}: ${list.length}  e.g. ${list.slice(0, examples).join(', ')}`);
    }
    if (s.spans.length > 0) console.log(`  spans: e.g. ${s.spans.slice(0, examples).join(', ')}`);
  }
}

main();
