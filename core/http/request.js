'use strict';
// Reading a request: its line and the parameters of its query string.
const { BadRequestError } = require('../errors');

/** The method and target of a request head (the bytes before the first empty line), or null. */
function parseRequestLine(head) {
  const lineEnd = head.indexOf('\r\n');
  const line = lineEnd === -1 ? head : head.slice(0, lineEnd);
  const [method, target, version] = line.split(' ');
  if (!method || !target || !version || !version.startsWith('HTTP/')) return null;
  return { method, target };
}

/** The path of a target and its query string (empty when there is none). */
function splitTarget(target) {
  const question = target.indexOf('?');
  return question === -1 ? { path: target, query: '' } : { path: target.slice(0, question), query: target.slice(question + 1) };
}

/**
 * `text` with its %XX escapes decoded, read as UTF-8 with ill-formed bytes replaced by U+FFFD
 * (a query may hold any bytes). "+" stays "+". Throws BadRequestError on a malformed escape.
 */
function percentDecode(text) {
  if (!text.includes('%')) return text;
  const bytes = [];
  for (let i = 0; i < text.length; i++) {
    if (text[i] === '%') {
      const hex = text.slice(i + 1, i + 3);
      if (!/^[0-9A-Fa-f]{2}$/.test(hex)) throw new BadRequestError(`malformed escape "%${hex}"`);
      bytes.push(parseInt(hex, 16));
      i += 2;
    } else {
      for (const byte of Buffer.from(text[i], 'utf8')) bytes.push(byte);
    }
  }
  return Buffer.from(bytes).toString('utf8');
}

/** The parameters of a query string: name -> list of values, in order. */
function parseQueryString(query) {
  const params = new Map();
  if (!query) return params;
  for (const piece of query.split('&')) {
    if (piece === '') continue;
    const eq = piece.indexOf('=');
    const name = percentDecode(eq === -1 ? piece : piece.slice(0, eq));
    const value = eq === -1 ? '' : percentDecode(piece.slice(eq + 1));
    if (!params.has(name)) params.set(name, []);
    params.get(name).push(value);
  }
  return params;
}

module.exports = { parseRequestLine, splitTarget, parseQueryString };
