'use strict';
// The committed load test, run as committed over a small tree: its quiet run and its load
// must find the same answers.
const assert = require('node:assert');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const { makeTree } = require('../support/project');

const LOAD_TEST = path.join(__dirname, '..', '..', '..', 'bench', 'load_test.js');

const tree = {
  'net/http/cookie.go': 'package http\n\n// readCookies parses all cookies.\nfunc readCookies(h Header) []*Cookie {\n\treturn nil\n}\n',
  'net/http/server.go':
    'package http\n\nimport "sync"\n\ntype Server struct {\n\tmu sync.Mutex\n}\n\n// Shutdown gracefully shuts down the server.\nfunc (s *Server) Shutdown() error {\n\treturn nil\n}\n\nfunc (s *Server) ServeHTTP(w ResponseWriter, r *Request) {}\n',
  'time/format.go': 'package time\n\n// ParseDuration parses a duration string.\nfunc ParseDuration(s string) (Duration, error) {\n\treturn 0, errors.New("deadline exceeded")\n}\n',
  'encoding/json/decode.go': 'package json\n\nfunc Unmarshal(data []byte, v any) error {\n\treturn io.ErrUnexpectedEOF\n}\n\nfunc MarshalIndent() {}\n',
  'runtime/proc.go': 'package runtime\n\n// schedule runs one round of the goroutine scheduler.\nfunc schedule() {}\n\nfunc main() {}\n',
};

test('the load test passes as committed: its answers under load are those of its quiet run', { timeout: 120_000 }, async () => {
  const root = makeTree(tree);
  try {
    const args = [LOAD_TEST, '--tree', root, '--clients', '8', '--searches', '40', '--idle', '4', '--probes', '20', '--seconds', '60'];
    const { code, stdout, stderr } = await new Promise((resolve) => {
      execFile(process.execPath, args, (error, out, err) => resolve({ code: error?.code ?? 0, stdout: out, stderr: err }));
    });
    assert.strictEqual(code, 0, `${stdout}${stderr}`);
    assert.match(stdout, /answers: 40 identical to the quiet run, 0 different, 0 failed/);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
