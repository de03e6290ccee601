'use strict';
const assert = require('node:assert');
const { test } = require('node:test');

const { parseQueryString, parseRequestLine } = require('../../http/request');
const { formatResponse } = require('../../http/status');

test('query strings decode percent escapes and keep "+"', () => {
  const params = parseQueryString('q=a%20b+c&glob=%2A.rs&glob=src%2F%2A%2A&type=&flag&q2=caf%C3%A9&bad=%FF');
  assert.deepStrictEqual([...params], [
    ['q', ['a b+c']],
    ['glob', ['*.rs', 'src/**']],
    ['type', ['']],
    ['flag', ['']],
    ['q2', ['café']],
    ['bad', ['\uFFFD']],
  ]);
  assert.throws(() => parseQueryString('q=%2'), /malformed escape/);
  assert.throws(() => parseQueryString('q=%zz'), /malformed escape/);
});

test('request lines', () => {
  assert.deepStrictEqual(parseRequestLine('GET /stop HTTP/1.0\r\nHost: l'), { method: 'GET', target: '/stop' });
  assert.strictEqual(parseRequestLine('nonsense'), null);
});

test('answers carry an HTTP/1.0 head and the body', () => {
  assert.strictEqual(
    formatResponse(404, 'no such target: /x\n').toString(),
    'HTTP/1.0 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 19\r\nConnection: close\r\n\r\nno such target: /x\n',
  );
});
