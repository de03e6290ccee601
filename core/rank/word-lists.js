'use strict';
// The word lists the ranking reads, kept as data under words/ (one JSON file a list, read once
// when the ranking is first loaded), each as written, unstemmed:
//   stop-words       words that carry no subject of their own in a question or a comment
//   question-words   words that make a query a question (how, where, does)
//   connectors       the small words names put between two others (EncodeToString, list_for_each)
//                    and a query of a few keywords leaves out
//   irregular-forms  an irregular form a question is written with -> the base form code names
//                    things by (woken -> wake); forms that are words of code in their own right
//                    (bound, led, stuck) are left out
//   shortenings      a word -> how code writes it short, past its first letters (message: msg)
//   synonyms         a word -> other words code writes for it (remove: delete, rm, unlink)
//   pair-shortenings two words, space between -> how code writes them short (file descriptor: fd)
const words = (name) => require(`./words/${name}.json`);

module.exports = {
  STOP_WORDS: words('stop-words'),
  QUESTION_WORDS: words('question-words'),
  CONNECTORS: words('connectors'),
  IRREGULAR_FORMS: words('irregular-forms'),
  SHORTENINGS: words('shortenings'),
  SYNONYMS: words('synonyms'),
  PAIR_SHORTENINGS: words('pair-shortenings'),
};
