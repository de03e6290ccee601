#!/usr/bin/env node
'use strict';
// The entry of the search server: "node core/start-server.js --serve" serves the project named
// by NUVRA_SEARCH_PROJECT_ROOT (or the working directory) on its Unix socket.
const { serve } = require('./server');

if (!process.argv.includes('--serve')) {
  process.stderr.write('usage: node core/start-server.js --serve\n');
  process.exit(2);
}
serve(process.env);
