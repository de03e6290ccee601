'use strict';
// The features a ranked search scores candidates by, and the weights fitted for them
// (weights.json, written by bench/fit_weights.js). Each feature is scale-free: a share, a count
// or a yes (1) or no (0), never a raw BM25 sum, so that its weight means the same in a project of
// a hundred files and in one of seventy thousand.
//
// A feature adds weight x value to the score ("add"), or multiplies the score so far by its
// weight when present ("scale"). `range` bounds what the fit may give it: a boost stays at 0 or
// more and a cost at 0 or less, so that the first stage can tell which candidates cannot enter
// the best k before it has read all their features.
const fs = require('node:fs');
const path = require('node:path');

// The first stage, per chunk, in the order they are added (a scale scales what comes before it).
const LEXICAL = [
  ['bm25', 'add', [0, Infinity], "BM25 over the chunk's words, as a share of the most the query's terms can weigh"],
  ['window', 'add', [-Infinity, 0], "the same BM25 share again for code outside definitions, so that it counts for less"],
  ['length', 'add', [-Infinity, Infinity], 'log(1 + lines): a long definition holds more of any words, a short one is often a stub'],
  ['whole-name', 'add', [0, Infinity], 'the query is the definition\'s name (or its type\'s name and its own)'],
  ['whole-name-length', 'add', [0, Infinity], 'of those, log(1 + lines): the definition with a body before a stub'],
  ['declaration', 'add', [0, Infinity], 'of those, a trait or an interface: the contract its implementations share'],
  ['exact-name', 'add', [0, Infinity], 'of those, the name as the query spells it, case and underscores included'],
  ['qualifier-path', 'add', [0, Infinity], "of those, a qualified name's owner (filepath in filepath.Walk) names the file's folder or file"],
  ['qualifier-type', 'add', [0, Infinity], "of those, the qualifier is the method's type (Server in Server.Shutdown)"],
  ['compound', 'add', [0, Infinity], "two or three of the query's words, run together, are the name"],
  ['compound-synonym', 'add', [0, Infinity], "the same through a synonym of a word (NewFile for \"create file\")"],
  ['three-words', 'add', [0, Infinity], 'of those, three words make the name'],
  ['prefix', 'add', [0, Infinity], 'the query, run together, begins the name: a half-remembered name'],
  ['name-word', 'add', [0, Infinity], 'one word of the query is the whole name'],
  ['covered-name', 'add', [0, Infinity], "the share of the query's weight that the name's parts (each a word of the query) carry"],
  ['owner', 'add', [0, Infinity], 'a method the query names, of a type the query names too'],
  ['file-name', 'add', [0, Infinity], "a word of the query, or neighbours run together, name the file"],
  ['path', 'add', [0, Infinity], 'else a word of the query names a folder, or begins the file\'s name'],
  ['unplaced-name', 'add', [-Infinity, 0], 'a name that is one word of the query, in a file whose path holds no word of it'],
  ['placed-name', 'add', [0, Infinity], "a name the query spells, in a file or folder that the query names (keywords)"],
  ['path-words', 'add', [0, Infinity], 'each further word of the query that the path names, past the first (keywords)'],
  // Tests and vendored code: never 0, so that a query that names one still finds it above the
  // code that merely mentions it.
  ['test', 'scale', [0.1, 1], 'a test or an example'],
  ['hidden-doc', 'scale', [0, 1], 'a document under a hidden folder (.github/)'],
  ['vendored', 'scale', [0.1, 1], "a file of another project's, vendored (vendor/, third_party/, node_modules/)"],
  ['generated', 'scale', [0, 1], 'a file named as generated code is (.pb.go, _pb2.py, .min.js)'],
  ['depth', 'add', [-Infinity, 0], 'folders deep'],
  ['other-platform', 'add', [-Infinity, 0], 'a file for another platform than the query names'],
  ['internal', 'add', [-Infinity, 0], 'a name that begins with "_", for keywords that do not'],
];

// The second stage, over the first stage's best candidates: the evidence read from each
// candidate's lines, and how it stands among the other candidates; weighed per kind of query.
const RERANK = [
  ['first-stage', 'fuse', [0, 1], "the first stage's score (normalised over the candidates): its part of the fused score"],
  ['evidence-name', 'add', [0, Infinity], "the share of the query's words that the name holds"],
  ['evidence-doc', 'add', [0, Infinity], "the share of the query's words that the doc comment holds"],
  ['evidence-near', 'add', [0, Infinity], "the largest share of the query's words that three neighbouring lines hold together"],
  ['evidence-cosine', 'add', [0, Infinity], "the model's cosine between the query and the chunk's text (0 without the model)"],
  ['type-with-method', 'add', [-Infinity, 0], "a type with a method among the candidates that names words of the query the type's name does not"],
  ['internal-of-public', 'add', [-Infinity, 0], 'an internal variant (__tcp_close) of a public name among the candidates'],
  ['variant-of-base', 'add', [-Infinity, 0], 'a name that extends a name among the candidates, of its file and kind, by words the query does not ask for'],
  ['question-type', 'scale', [0, 1], 'a type, for a question: a function or a method answers how something is done'],
];

const QUERY_KINDS = ['identifier', 'keywords', 'question'];

const table = (rows) => rows.map(([name, kind, range, about]) => ({ name, kind, range, about }));

/** The weights as fitted, checked against the features: { lexical: {name: w}, rerank: {kind: {name: w}} }. */
function loadWeights(file = path.join(__dirname, 'weights.json')) {
  const saved = JSON.parse(fs.readFileSync(file, 'utf8'));
  const pick = (features, weights, where) =>
    Object.freeze(
      Object.fromEntries(
        features.map(({ name, range }) => {
          const weight = weights?.[name];
          if (typeof weight !== 'number' || weight < range[0] || weight > range[1]) throw new Error(`${where}: the weight of ${name} is missing or out of its range`);
          return [name, weight];
        }),
      ),
    );
  return Object.freeze({
    lexical: pick(table(LEXICAL), saved.lexical, 'lexical'),
    rerank: Object.freeze(Object.fromEntries(QUERY_KINDS.map((kind) => [kind, pick(table(RERANK), saved.rerank?.[kind], `rerank.${kind}`)]))),
  });
}

module.exports = { LEXICAL_FEATURES: table(LEXICAL), RERANK_FEATURES: table(RERANK), QUERY_KINDS, loadWeights, WEIGHTS: loadWeights() };
