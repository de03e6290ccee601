'use strict';
// Bytes that may not be UTF-8, read as text and given back as the very bytes.
const assert = require('node:assert');
const { test } = require('node:test');

const { decodeBytes, encodeText, fsPath } = require('../../files/names');

test('bytes that are not UTF-8 become lone surrogates, and come back', () => {
  const cases = [
    [[0x61, 0x62], 'ab'],
    [[0xef, 0xbf, 0xbd], '\ufffd'], // a real U+FFFD stays one
    [[0x63, 0x61, 0x66, 0xe9], 'caf\udce9'], // Latin-1
    [[0xc3, 0xa9, 0xe2, 0x82], '\u00e9\udce2\udc82'], // a sequence cut short
    [[0xc0, 0xaf], '\udcc0\udcaf'], // an overlong slash
    [[0xed, 0xa0, 0x80], '\udced\udca0\udc80'], // an encoded surrogate
    [[0xf4, 0x90, 0x80, 0x80], '\udcf4\udc90\udc80\udc80'], // past U+10FFFF
    [[0xf0, 0x9f, 0x92, 0x80, 0xff], '\u{1F480}\udcff'],
  ];
  for (const [bytes, text] of cases) {
    assert.strictEqual(decodeBytes(Buffer.from(bytes)), text, JSON.stringify(bytes));
    assert.deepStrictEqual(encodeText(text), Buffer.from(bytes), JSON.stringify(text));
  }
  assert.strictEqual(fsPath('/root', 'a/b.c'), '/root/a/b.c');
  assert.deepStrictEqual(fsPath('/root', 'n\udce9.c'), Buffer.from([...Buffer.from('/root/n'), 0xe9, ...Buffer.from('.c')]));
});
