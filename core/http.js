'use strict';
// The little HTTP/1.0 this server speaks: one GET request per connection, one answer, close.

const { BadRequest } = require('./search-params');

const STATUS_TEXT = {
  200: 'OK',
  400: 'Bad Request',
  404: 'Not Found',
  405: 'Method Not Allowed',
  431: 'Request Header Fields Too Large',
  500: 'Internal Server Error',
  501: 'Not Implemented',
};

/** The method and target of a request head (the bytes before the first empty line). */
function parseRequestLine(head) {
  const line = head.slice(0, head.indexOf('\r\n') === -1 ? head.length : head.indexOf('\r\n'));
  const [method, target, version] = line.split(' ');
  if (!method || !target || !version || !version.startsWith('HTTP/')) return null;
  return { method, target };
}

const TEXT = 'text/plain; charset=utf-8';

/** An HTTP/1.0 head. Without a length, the body ends when the connection closes. */
function formatHead(status, contentType = TEXT, contentLength = undefined) {
  return (
    `HTTP/1.0 ${status} ${STATUS_TEXT[status] || 'Unknown'}\r\n` +
    `Content-Type: ${contentType}\r\n` +
    (contentLength === undefined ? '' : `Content-Length: ${contentLength}\r\n`) +
    'Connection: close\r\n\r\n'
  );
}

/** An answer's bytes: an HTTP/1.0 head and `body`. */
function formatResponse(status, body, contentType = TEXT) {
  const payload = Buffer.from(body, 'utf8');
  return Buffer.concat([Buffer.from(formatHead(status, contentType, payload.length), 'latin1'), payload]);
}

/**
 * `text` with its %XX escapes decoded, read as UTF-8 with ill-formed bytes replaced by U+FFFD
 * (a query may hold any bytes). "+" stays "+". Throws on a malformed escape.
 */
function percentDecode(text) {
  if (!text.includes('%')) return text;
  const bytes = [];
  for (let i = 0; i < text.length; i++) {
    if (text[i] === '%') {
      const hex = text.slice(i + 1, i + 3);
      if (!/^[0-9A-Fa-f]{2}$/.test(hex)) throw new BadRequest(`malformed escape "%${hex}"`);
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

module.exports = { parseRequestLine, formatHead, formatResponse, parseQueryString };
