'use strict';
// The server's errors. Each is a class with a stable code; the HTTP edge maps codes to statuses
// (http/status.js), and the worker protocol carries the code across threads so that an error
// keeps its type wherever it was thrown.

class SearchError extends Error {
  constructor(message, code = 'INTERNAL') {
    super(message);
    this.name = new.target.name;
    this.code = code;
  }
}

/** A parameter is missing, repeated or has a value outside its range. */
class BadParameterError extends SearchError {
  constructor(message) {
    super(message, 'BAD_PARAMETER');
  }
}

/** The search pattern is not a valid regular expression. */
class BadPatternError extends SearchError {
  constructor(message) {
    super(message, 'BAD_PATTERN');
  }
}

/** The mode parameter names no known mode. */
class UnknownModeError extends SearchError {
  constructor(message) {
    super(message, 'UNKNOWN_MODE');
  }
}

/** The request is not one this server can read (its line, an escape). */
class BadRequestError extends SearchError {
  constructor(message) {
    super(message, 'BAD_REQUEST');
  }
}

/** The request head is over its size limit. */
class HeadTooLargeError extends SearchError {
  constructor(message) {
    super(message, 'HEAD_TOO_LARGE');
  }
}

/** The target names nothing this server serves. */
class NotFoundError extends SearchError {
  constructor(message) {
    super(message, 'NOT_FOUND');
  }
}

/** The method is not GET. */
class MethodNotAllowedError extends SearchError {
  constructor(message) {
    super(message, 'METHOD_NOT_ALLOWED');
  }
}

/** A search worker stopped while it held part of the request; it is being replaced. */
class WorkerStoppedError extends SearchError {
  constructor(message) {
    super(message, 'WORKER_STOPPED');
  }
}

/** The project root cannot be served (not absolute, missing, not a directory). */
class BadRootError extends SearchError {
  constructor(message) {
    super(message, 'BAD_ROOT');
  }
}

/** The socket path cannot be listened on: too long, or taken by a file that is not a server's. */
class SocketPathError extends SearchError {
  constructor(message) {
    super(message, 'SOCKET_PATH');
  }
}

/**
 * An expression uses a form that the linear-time engine does not run; the grep code keeps it on
 * the backtracking engine. Never reaches a client.
 */
class UnsupportedSyntaxError extends SearchError {
  constructor(message) {
    super(message, 'UNSUPPORTED_SYNTAX');
  }
}

/**
 * The semantic stage's model cannot be had: not on the hub (or not served), not in the cache
 * while offline, or a folder that holds no model this server reads. Ranked answers are then
 * lexical; never reaches a client as an error.
 */
class ModelUnavailableError extends SearchError {
  constructor(message) {
    super(message, 'MODEL_UNAVAILABLE');
  }
}

/** Anything else: a fault of the server itself. */
class InternalError extends SearchError {
  constructor(message) {
    super(message, 'INTERNAL');
  }
}

const CLASS_OF_CODE = new Map(
  [BadParameterError, BadPatternError, UnknownModeError, BadRequestError, HeadTooLargeError, NotFoundError,
    MethodNotAllowedError, WorkerStoppedError, BadRootError, SocketPathError, UnsupportedSyntaxError, ModelUnavailableError, InternalError].map((Class) => [new Class('').code, Class]),
);

/** `error` as a plain record that crosses a thread boundary: { code, message, stack }. */
function errorToWire(error) {
  const code = error instanceof SearchError ? error.code : 'INTERNAL';
  return { code, message: String(error?.message ?? error), stack: error?.stack };
}

/** The error that `wire` (from errorToWire) describes, of the class its code names. */
function errorFromWire(wire) {
  const Class = CLASS_OF_CODE.get(wire.code) ?? InternalError;
  const error = new Class(wire.message);
  if (wire.stack) error.stack = wire.stack;
  return error;
}

module.exports = {
  SearchError,
  BadParameterError,
  BadPatternError,
  UnknownModeError,
  BadRequestError,
  HeadTooLargeError,
  NotFoundError,
  MethodNotAllowedError,
  WorkerStoppedError,
  BadRootError,
  SocketPathError,
  UnsupportedSyntaxError,
  ModelUnavailableError,
  InternalError,
  errorToWire,
  errorFromWire,
};
