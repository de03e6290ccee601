'use strict';
// The body of an error answer: its message as one line of text, or, when JSON was asked for,
// {"error": {"code": ..., "message": ...}}.

function errorBody(error, json) {
  const code = error.code ?? 'INTERNAL';
  const message = code === 'INTERNAL' ? `internal error: ${error.message}` : error.message;
  return json ? `${JSON.stringify({ error: { code, message } })}\n` : `${message}\n`;
}

module.exports = { errorBody };
