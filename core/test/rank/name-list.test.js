'use strict';
// The chunks' names kept as one text: read back as they were, whatever is empty, and after
// names are added to a list that was read back.
const assert = require('node:assert');
const { test } = require('node:test');

const { NameList } = require('../../rank/name-list');

const listOf = (names) => {
  const list = new NameList();
  names.forEach((name) => list.push(name));
  return list;
};
const all = (list) => Array.from({ length: list.length }, (_, i) => list.at(i));

test('names come back from their text as they were, empty ones included', () => {
  for (const names of [[], [''], ['', ''], ['a'], ['', 'readCookies', '', 'Server.Shutdown', ''], ['x', '']]) {
    const back = new NameList(listOf(names).text(), names.length);
    assert.deepStrictEqual(all(back), names, JSON.stringify(names));
    // Names added to a list read back are kept, and saved with it again.
    back.push('added');
    back.push('');
    const again = new NameList(back.text(), names.length + 2);
    assert.deepStrictEqual(all(again), [...names, 'added', ''], JSON.stringify(names));
  }
});
