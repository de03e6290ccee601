'use strict';
// The server as a library: requiring it starts nothing. The command that serves a project is
// "node core/start-server.js --serve", which the client runs; this module is for programs that
// embed a server or speak of one.
const errors = require('./errors');
const { socketPathForRoot, resolveProject, checkRoot } = require('./project');
const { SearchServer } = require('./server');
const { logPathFor } = require('./log');

module.exports = { SearchServer, socketPathForRoot, resolveProject, checkRoot, logPathFor, errors };
