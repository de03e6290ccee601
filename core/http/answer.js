'use strict';
// Writing an answer: { status, contentType, body }, where the body is a string or an iterable
// (sync or async) of strings, byte arrays and lists of them (a list is written in one go), sent
// as fast as the client takes it. A failure before the head is out becomes the error answer
// instead; a failure after it ends the body with a line that says the answer is incomplete and
// why. The connection is closed in every case, and a client that goes away stops the body's
// work.
const { textBytes } = require('../files/names');
const { formatHead } = require('./status');

// Resolves once `connection` can take more, or has closed. Both listeners go when either fires.
function drained(connection) {
  return new Promise((resolve) => {
    const done = () => {
      connection.off('drain', done);
      connection.off('close', done);
      resolve();
    };
    connection.on('drain', done);
    connection.on('close', done);
    if (connection.destroyed) done();
  });
}

// A lone surrogate in a text stands for a byte of a file (or its name) that is not UTF-8: the
// answer gives the byte back as it was.
async function write(connection, piece) {
  const bytesOf = (part) => (typeof part === 'string' ? textBytes(part) : part);
  let more = true;
  if (Array.isArray(piece)) {
    // Corked, the parts leave together, in as few system calls as the socket allows.
    connection.cork();
    for (const part of piece) {
      if (connection.destroyed) break;
      more = connection.write(bytesOf(part));
    }
    connection.uncork();
  } else {
    more = connection.write(bytesOf(piece));
  }
  if (!more && !connection.destroyed) await drained(connection);
}

// Whether `piece` (as written by write()) ends with a line feed; an empty piece says nothing.
function endsWithLineFeed(piece) {
  const last = Array.isArray(piece) ? piece.findLast((part) => part.length > 0) : piece;
  if (last === undefined || last.length === 0) return null;
  return last.at(-1) === (typeof last === 'string' ? '\n' : 0x0a);
}

function iteratorOf(body) {
  if (typeof body === 'string') return [body][Symbol.iterator]();
  return body[Symbol.asyncIterator] ? body[Symbol.asyncIterator]() : body[Symbol.iterator]();
}

/**
 * Sends `answer` on `connection`, then closes it. `errorAnswer(error)` gives the answer for an
 * error thrown before the head is out (its body a string); `onError(error)` hears of every
 * failure. Never throws.
 */
async function sendAnswer(connection, answer, { errorAnswer, onError }) {
  let iterator = iteratorOf(answer.body);
  let step;
  try {
    step = await iterator.next();
  } catch (error) {
    onError(error);
    answer = errorAnswer(error);
    iterator = iteratorOf(answer.body);
    step = iterator.next();
  }
  let endsLine = true;
  try {
    await write(connection, formatHead(answer.status, answer.contentType));
    for (; !step.done; step = await iterator.next()) {
      if (connection.destroyed) break;
      const endsWith = endsWithLineFeed(step.value);
      if (endsWith === null) continue;
      endsLine = endsWith;
      await write(connection, step.value);
    }
  } catch (error) {
    onError(error);
    if (!connection.destroyed) connection.write(`${endsLine ? '' : '\n'}error: the answer is incomplete: ${error.message}\n`);
  }
  if (connection.destroyed) {
    try {
      await iterator.return?.();
    } catch {}
  }
  connection.destroySoon();
}

module.exports = { sendAnswer };
