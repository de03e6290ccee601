'use strict';
// Definitions that the grammars find in each language the line patterns chunked before: the
// constructs those patterns missed or cut wrongly (lifetimes, macros, bodiless declarations,
// enum methods, generic and wrapped arrows, overloads, signatures that hold braces), and Bash's
// functions, which had windows only.
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { before, test } = require('node:test');

const { chunkFile } = require('../../rank/chunker');
const { loadGrammarsFor, syntaxDefinitions } = require('../../rank/syntax-chunks');

const fixtures = path.join(__dirname, 'fixtures/parsed');
const FILES = fs.readdirSync(fixtures);

// A file's definitions as "kind name<owner> start-end", with " doc N" where its doc comment or
// attributes begin above it.
const definitions = (file, text = fs.readFileSync(path.join(fixtures, file), 'utf8')) =>
  chunkFile(file, text)
    .filter((c) => c.kind !== 'window')
    .map((c) => `${c.kind} ${c.name}<${c.owner}> ${c.start}-${c.end}${c.docStart < c.start ? ` doc ${c.docStart}` : ''}`);

before(() => loadGrammarsFor([...FILES, 'x.h'], (why) => assert.fail(why)));

test('each language: names, kinds, owners, spans and doc comments of every definition', () => {
  const expected = {
    // Lifetimes are no quotes; macro_rules!, tuple and unit structs, constants and bodiless
    // trait methods are definitions; "[u8; 4]" ends no statement.
    'iter.rs': [
      'interface Iterator<> 4-17 doc 3',
      'type Item<Iterator> 6-6 doc 5',
      'method next<Iterator> 9-9 doc 8',
      'method by_ref<Iterator> 11-16',
      'struct Text<> 21-21 doc 19',
      'struct Marker<> 23-23',
      'constant LIMIT<> 25-25',
      'macro assert_eq<> 29-33 doc 27',
      'class Text<> 35-45',
      'method new<Text> 37-39 doc 36',
      'method first<Text> 41-44',
      'class Text<> 47-52',
      'type Item<Text> 48-48',
      'method next<Text> 49-51',
      'module tests<> 54-56',
      'function works<> 55-55',
    ],
    // An enum's methods and constructors, an annotation on the method's line, sealed and
    // non-sealed types, bodiless methods; try-with-resources and "new Runnable() {" are none.
    'TimeUnit.java': [
      'enum TimeUnit<> 4-16 doc 3',
      'method toNanos<TimeUnit> 6-6',
      'method convert<TimeUnit> 11-11 doc 10',
      'method TimeUnit<TimeUnit> 13-13',
      'method TimeUnit<TimeUnit> 15-15',
      'interface Shape<> 18-21',
      'method area<Shape> 20-20 doc 19',
      'class Circle<> 23-39',
      'method area<Circle> 25-25 doc 24',
      'method run<Circle> 27-33',
      'method run<> 30-30',
      'class Base<Circle> 35-38',
      'method close<Base> 36-36',
      'method handle<Base> 37-37',
      'class Point<> 41-41',
    ],
    // Generic and wrapped arrows, a function made by a call, a declared constant, overloads
    // joined to their implementation, class-property arrows; locals and calls are none.
    'schema.ts': [
      'function decodeUnknown<> 4-4 doc 3',
      'function map<> 7-10 doc 6',
      'function fromEnv<> 12-12',
      'function make<> 14-17',
      'function helper<> 19-19',
      'constant VERSION<> 24-24',
      'function parse<> 27-32 doc 26',
      'module Schema<> 34-40',
      'interface Decoder<> 35-37',
      'method decode<Decoder> 36-36',
      'type Id<> 38-38',
      'enum Kind<> 39-39',
      'class Registry<> 42-51',
      'method onChange<Registry> 43-45',
      'method register<Registry> 47-50',
    ],
    // "struct{}" and "interface{}" in a signature do not end it; an interface's methods.
    'context.go': [
      'method Done<cancelCtx> 4-10 doc 3',
      'function WithValue<> 13-15 doc 12',
      'interface Context<> 18-22 doc 17',
      'method Deadline<Context> 20-20 doc 19',
      'method Err<Context> 21-21',
      'type CancelFunc<> 26-26 doc 25',
      'type emptyCtx<> 27-27',
      'method Push<List> 30-30',
    ],
    // A pure virtual method, a typedef, a macro; methods declared without a body and a
    // prototype are left to their definitions; the template line lies between the class and its
    // doc comment.
    'service.hpp': [
      'module net<> 3-27',
      'class Service<> 7-15 doc 5',
      'method logout<Service> 12-12 doc 11',
      'method port<Service> 14-14',
      'struct Endpoint<> 17-17',
      'enum Protocol<> 19-19',
      'type handler_fn<> 21-21',
      'macro NET_CHECK<> 25-25',
      // An export macro between "class" and the name.
      'class Session<> 29-32',
      'method id<Session> 31-31',
    ],
    // A member defined outside its class keeps its qualified name; a source file's forward
    // declaration is none; annotation macros after the parameters end no definition.
    'service.cpp': ['module net<> 3-15', 'method Service::logout<Service> 8-11 doc 7', 'function helper<> 13-13', 'method Session::Compact<Session> 17-19', 'function open_session<> 21-23'],
    // Decorators lie between a definition and its comment; nested classes and functions.
    'shapes.py': [
      'class Shape<> 4-19',
      'class Meta<Shape> 7-9',
      'method fields<Meta> 8-9',
      'method area<Shape> 12-14 doc 11',
      'method draw<Shape> 16-19',
      'function stroke<> 17-18',
      'function make_shape<> 24-25 doc 22',
    ],
    // Both ways of writing a function, one defined inside another; a "{" in a string opens
    // nothing; the "#!" line is no doc comment.
    'complete.sh': ['function _comp_complete<> 3-7 doc 2', 'function _comp_have<> 9-11', 'function _comp_setup<> 14-19 doc 13', 'function _comp_inner<> 15-15'],
  };
  assert.deepStrictEqual(Object.keys(expected).sort(), [...FILES].sort());
  for (const [file, want] of Object.entries(expected)) assert.deepStrictEqual(definitions(file), want, file);
});

test('a ".h" file is parsed as C++ only when it writes C++; a C header keeps the line patterns', () => {
  const cHeader = '/* A list. */\nstruct list_head {\n\tstruct list_head *next;\n};\n\nstatic inline void list_add(struct list_head *n)\n{\n}\n';
  assert.strictEqual(syntaxDefinitions('include/list.h', cHeader), null);
  assert.deepStrictEqual(definitions('include/list.h', cHeader), ['struct list_head<> 2-4 doc 1', 'function list_add<> 6-8']);
  const cppHeader = 'namespace util {\nclass Buffer {\n  virtual void clear() = 0;\n};\n}\n';
  assert.deepStrictEqual(definitions('include/buffer.h', cppHeader), ['module util<> 1-5', 'class Buffer<> 2-4', 'method clear<Buffer> 3-3']);
});

test('where a parse skips code it cannot read, the line patterns fill the gaps', () => {
  // Conflict markers leave the grammar one function of four.
  const text = 'fn a() {}\n<<<<<<< HEAD\nfn b() {\n    let x = 1;\n}\n=======\nfn c() {}\n>>>>>>> theirs\nfn d() {}\n';
  const parsed = syntaxDefinitions('src/merge.rs', text);
  assert.ok(parsed.broken);
  assert.ok(parsed.length < 4);
  assert.deepStrictEqual(definitions('src/merge.rs', text), ['function a<> 1-1', 'function b<> 3-5', 'function c<> 7-7', 'function d<> 9-9']);
  // The parser's own definitions keep their spans; the patterns add no second one of them.
  const partly = 'fn a<\'x>(s: &\'x str) -> char {\n    \'{\'\n}\nfn b() { let = ; }\n';
  assert.ok(syntaxDefinitions('src/partly.rs', partly).broken);
  assert.deepStrictEqual(definitions('src/partly.rs', partly), ['function a<> 1-3', 'function b<> 4-4']);
});
