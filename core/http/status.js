'use strict';
// The HTTP edge's table: which status each error code answers with, and the head of an answer.

const STATUS_TEXT = {
  200: 'OK',
  400: 'Bad Request',
  404: 'Not Found',
  405: 'Method Not Allowed',
  431: 'Request Header Fields Too Large',
  500: 'Internal Server Error',
  503: 'Service Unavailable',
};

const STATUS_OF_CODE = {
  BAD_PARAMETER: 400,
  BAD_PATTERN: 400,
  UNKNOWN_MODE: 400,
  BAD_REQUEST: 400,
  NOT_FOUND: 404,
  METHOD_NOT_ALLOWED: 405,
  HEAD_TOO_LARGE: 431,
  WORKER_STOPPED: 500,
  BAD_ROOT: 500,
  SOCKET_PATH: 500,
  INTERNAL: 500,
};

/** The status that answers an error: 500 for anything without a known code. */
const statusOf = (error) => STATUS_OF_CODE[error?.code] ?? 500;

const TEXT = 'text/plain; charset=utf-8';
const JSON_TYPE = 'application/json';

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

module.exports = { statusOf, formatHead, formatResponse, TEXT, JSON_TYPE };
