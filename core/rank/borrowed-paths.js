'use strict';
// Files a project holds but did not write: vendored copies of other projects (vendor/,
// third_party/, node_modules/) and generated code, by the names generators give their output
// (.pb.go, _pb2.py, .generated.ts, .min.js). Their words repeat the code a reader is after.
const VENDORED = /(?:^|\/)(?:vendor|vendored|third[_-]?party|node_modules|bower_components)\//i;
const GENERATED = /(?:\.pb\.[a-z]+|_pb2(?:_grpc)?\.py|[._]generated\.[a-z]+|\.min\.js|\.g\.dart|\.designer\.cs)$/i;

/** Whether `path` (relative to the project's root) lies in a vendored copy of another project. */
const isVendoredPath = (path) => VENDORED.test(path);

/** Whether `path` is named as generated code is. */
const isGeneratedPath = (path) => GENERATED.test(path);

module.exports = { isVendoredPath, isGeneratedPath };
