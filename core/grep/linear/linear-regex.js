'use strict';
// An expression run by the linear-time engine: the same source and flags that V8 compiles, read
// the same way (syntax.js), matched in time linear in the text and memory bounded by the
// expression, whatever the line. It answers as the line checker's RegExp does: exec(line) with
// the first match's index, and String.prototype.replace over every match (for highlighting).
const { compile } = require('./program');
const { LineDfa, lastStart } = require('./dfa');
const { PikeVm } = require('./pike');
const { parse, reversed } = require('./syntax');

function holdsSurrogate(text, start, end) {
  for (let i = start; i < end; i++) if ((text.charCodeAt(i) & 0xf800) === 0xd800) return true;
  return false;
}

class LinearRegex {
  /** Throws UnsupportedSyntaxError for a form the engine does not run. */
  constructor(source, flags, tree = parse(source, flags)) {
    this.source = source;
    this.flags = flags;
    this.tree = tree;
    this.program = compile(tree);
    this.vm = new PikeVm(compile(tree, { compact: true }));
    // Look-around needs the text around a position, which the automaton's states keep only for
    // looks of one character in a line without surrogates.
    const automaton = !this.program.hasLook || this.program.lookDfa;
    this.dfa = automaton ? new LineDfa(this.program) : null;
    // And where a match starts is found backwards, by the reversed expression.
    this.backwards = automaton ? new LineDfa(compile(reversed(tree)), { everyMatch: true }) : null;
    this.surrogatesMatter = this.program.hasLook;
    this.lastIndex = 0;
  }

  // Whether the automaton answers for text[start, end).
  automatonFor(text, start, end) {
    return this.dfa !== null && !(this.surrogatesMatter && holdsSurrogate(text, start, end));
  }

  /** Whether the expression matches in text[start, end). */
  test(text, start = 0, end = text.length) {
    return this.automatonFor(text, start, end) ? this.dfa.test(text, start, end) : this.vm.first(text, start, end) !== -1;
  }

  /** Where the first match in text[start, end) starts, or -1. */
  firstIndex(text, start = 0, end = text.length) {
    if (!this.automatonFor(text, start, end)) return this.vm.first(text, start, end);
    // One pass backwards tells both whether and where: the forward one could stop at a match's
    // end, but the start takes a whole pass anyway.
    return lastStart(this.backwards, text, start, end);
  }

  /** The first match in `line`, as { index }, or null. */
  exec(line) {
    const index = this.firstIndex(line);
    return index === -1 ? null : { index };
  }

  // Every match, as a global RegExp's replace finds them: after an empty match the search goes
  // on one code unit further.
  [Symbol.replace](text, replacer) {
    let out = '';
    let done = 0;
    for (let from = 0; from <= text.length; ) {
      const index = this.vm.first(text, 0, text.length, from);
      if (index === -1) break;
      const end = this.vm.matchEnd;
      out += text.slice(done, index) + replacer(text.slice(index, end), index, text);
      done = end;
      from = end > index ? end : end + 1;
    }
    return out + text.slice(done);
  }
}

module.exports = { LinearRegex };
