'use strict';
// A query's words as code writes them: the shortenings ("allocated" meets alloc, "message"
// msg) and the base forms of irregular words ("woken" meets wake).
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const { SearchServer } = require('../../server');
const { QueryNames } = require('../../rank/query-names');
const { abbreviationTerms, contentWords, queryTerms } = require('../../rank/tokenize');
const { ask, bodyOf, makeTree } = require('../support/project');

test('a plain word gives its first three to five letters, two short of its stem at least', () => {
  const cases = [
    ['allocated', ['all', 'allo', 'alloc']],
    ['redirects', ['red', 'redi', 'redir']],
    ['queue', []], // stem "queu": too short to shorten
    ['lines', []],
    // Names are matched by their own parts and prefixes, not shortened.
    ['readHeader', []],
    ['alloc_fd', []],
    // A shortening that the query spells already is not added twice; neighbours run together.
    ['diff differences', ['dif', 'diffe', 'diffdifferenc']],
    // Listed shortenings that are not first letters, alone and run together with a neighbour.
    ['send message', ['xmit', 'tx', 'mes', 'mess', 'msg', 'sendmessag', 'sendmsg', 'xmitmessag', 'xmitmsg', 'txmessag', 'txmsg']],
    ['receive message', ['rec', 'rece', 'recv', 'rcv', 'rx', 'mes', 'mess', 'msg', 'receivemessag', 'receivemsg', 'recvmessag', 'recvmsg', 'rcvmessag', 'rcvmsg', 'rxmessag', 'rxmsg']],
    // Synonyms, stemmed as the index holds them, and the shortening listed for a synonym's pair.
    ['create directory', ['cre', 'mak', 'mk', 'new', 'dir', 'dire', 'direc', 'createdirectori', 'createdir', 'makedirectori', 'mkdir', 'makedir', 'mkdirectori', 'newdirectori', 'newdir']],
    // A question's neighbours run together, an irregular form in its base form too.
    ['how is it written back', ['writtenback', 'writeback']],
    // Two words that code writes as one shortening.
    ['garbage collector', ['gar', 'garb', 'col', 'coll', 'colle', 'garbagecollector', 'gc']],
    ['file modification time', ['mod', 'modi', 'modif', 'filemodification', 'modificationtim', 'mtim']],
    ['how are file descriptors allocated', ['des', 'desc', 'descr', 'all', 'allo', 'alloc', 'filedescriptor', 'fd', 'descriptorsallocat']],
  ];
  for (const [query, expected] of cases) {
    const terms = abbreviationTerms(contentWords(query), queryTerms(query));
    assert.deepStrictEqual(
      terms.map((t) => t.term),
      expected,
      query,
    );
    assert.ok(terms.every((t) => t.weight > 0 && t.weight < 1), query);
  }
});

test('a query in whole words finds the definition that code spells short, or in its base form', async () => {
  const layout = {
    'fs/fdtable.c': 'static int alloc_fd(unsigned start, unsigned flags)\n{\n\tstruct fdtable *fdt = files_fdtable(files);\n\treturn fd_next(fdt, start);\n}\n',
    'fs/open.c': 'int open_path(struct file *file)\n{\n\treturn 0;\n}\n',
    'net/ipv4/tcp.c': 'int tcp_sendmsg(struct sock *sk, struct msghdr *msg, size_t size)\n{\n\treturn tcp_push(sk, msg, size);\n}\n',
    'fs/dlm/lock.c': 'static int send_message(struct dlm_mhandle *mh, struct dlm_message *ms)\n{\n\treturn send_buffer(mh, ms);\n}\n',
    'kernel/sched/core.c': 'int wake_up_process(struct task_struct *p)\n{\n\treturn try_to_wake_up(p, TASK_NORMAL, 0);\n}\n',
    'fs/char_dev.c': 'int register_chrdev(unsigned int major, const char *name)\n{\n\treturn __register_chrdev(major, 0, 256, name);\n}\n',
    'drivers/char/misc.c': 'int misc_register(struct miscdevice *misc)\n{\n\t/* register a character device for the misc device */\n\treturn device_create(misc);\n}\n',
    'kernel/sched/idle.c': 'void account_idle(struct rq *rq)\n{\n\t/* no sleeping task counted here */\n\trq->idle++;\n}\n',
  };
  for (let i = 0; i < 40; i++) layout[`lib/helper${i}.c`] = `int helper${i}(void)\n{\n\treturn ${i};\n}\n`;
  const root = makeTree(layout);
  const socket = path.join(root, 's.sock');
  const server = new SearchServer({ root, socketPath: socket, workers: 2 });
  assert.strictEqual(await server.start(), true);
  const names = async (query, options) => {
    const target = `/search?q=${encodeURIComponent(query)}&format=json&${options}`;
    return JSON.parse(bodyOf(await ask(socket, `GET ${target} HTTP/1.0\r\n\r\n`))).results.map((r) => r.name);
  };
  try {
    // Both spell "file" twice, the shorter one ranks higher by it; "allocated" meets alloc.
    for (const mode of ['lexical', 'hybrid']) {
      assert.deepStrictEqual(await names('file descriptors allocated', `mode=${mode}&rerank=false`), ['alloc_fd', 'open_path'], mode);
    }
    // "send message" names sendmsg as code writes it.
    for (const rerank of [true, false]) assert.strictEqual((await names('tcp send message', `rerank=${rerank}`))[0], 'tcp_sendmsg', `rerank=${rerank}`);
    // "character device" as chrdev, run together with "register".
    assert.strictEqual((await names('register character device', 'rerank=false'))[0], 'register_chrdev');
    // "woken" meets wake: the function that wakes a task, not one that only mentions a sleeping one.
    for (const rerank of [true, false]) assert.strictEqual((await names('how is a sleeping task woken', `rerank=${rerank}`))[0], 'wake_up_process', `rerank=${rerank}`);
  } finally {
    await server.stop();
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('a name made of the query words written short, each by its first letters or a listed shortening', () => {
  const cases = [
    ['copy string safely', 'strscpy', 3], // str, s, cpy
    ['allocate zeroed memory', 'kzalloc', 2], // a letter of its own, then z, alloc
    ['relative path', 'relpath', 2],
    ['zip file list names', 'namelist', 2],
    ['send message', 'sendmsg', 2],
    ['current working directory', 'cwd', 3], // three letters, each a word's first
    // Not made so: letters from inside a word (ree of register), one word, too short, three
    // letters not each a word's, a synonym.
    ['network device register', 'freenetdev', 0],
    ['free allocated memory', 'kfree', 0],
    ['json load file', 'lf', 0],
    ['json load file', 'jlo', 0],
    ['create file', 'newfile', 0],
  ];
  for (const [query, name, words] of cases) assert.strictEqual(new QueryNames(query).abbreviated(name), words, `${query}: ${name}`);
});
