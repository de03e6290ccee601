'use strict';
// The parameters of a search request, read and checked. A bad value is a BadParameterError
// (or UnknownModeError) whose message says what is wrong.
const { BadParameterError, UnknownModeError } = require('../errors');
const { checkGlob } = require('../files/globs');

const MODES = ['auto', 'lexical', 'semantic', 'hybrid', 'pattern', 'grep'];
const FUSIONS = ['cc', 'rrf'];

function single(params, name) {
  const values = params.get(name);
  if (!values) return undefined;
  if (values.length > 1) throw new BadParameterError(`parameter ${name} is given more than once`);
  return values[0];
}

function boolean(params, name, fallback) {
  const value = single(params, name);
  if (value === undefined) return fallback;
  if (value === 'true') return true;
  if (value === 'false') return false;
  throw new BadParameterError(`parameter ${name} must be true or false, not "${value}"`);
}

function count(params, name, { min }) {
  const value = single(params, name);
  if (value === undefined) return undefined;
  if (!/^[0-9]{1,10}$/.test(value) || Number(value) < min || Number(value) > 4294967295) {
    throw new BadParameterError(`parameter ${name} must be a whole number of at least ${min}, not "${value}"`);
  }
  return Number(value);
}

function globsOf(params) {
  const globs = params.get('glob') ?? [];
  if (globs.includes('')) throw new BadParameterError('parameter glob must not be empty');
  globs.forEach(checkGlob);
  return globs;
}

// The fusion method, its name read without regard to case (--fusion RRF means rrf).
function fusionOf(params) {
  const fusion = (single(params, 'fusion') ?? 'cc').toLowerCase();
  if (!FUSIONS.includes(fusion)) throw new BadParameterError(`unknown fusion "${single(params, 'fusion')}"; known fusions: ${FUSIONS.join(', ')}`);
  return fusion;
}

/** The format asked for, read leniently: an error answer is JSON whenever JSON was asked for. */
const wantsJson = (params) => params.get('format')?.[0] === 'json';

/** The search that `params` (name -> list of values) asks for. */
function readSearchParams(params) {
  const query = single(params, 'q');
  if (query === undefined || query === '') throw new BadParameterError('parameter q is missing or empty');
  const format = single(params, 'format') ?? 'text';
  if (format !== 'text' && format !== 'json') {
    throw new BadParameterError(`parameter format must be text or json, not "${format}"`);
  }
  const mode = single(params, 'mode') ?? 'auto';
  if (!MODES.includes(mode)) {
    throw new UnknownModeError(`unknown mode "${mode}"; known modes: ${MODES.join(', ')}`);
  }
  return {
    query,
    mode,
    format,
    k: count(params, 'k', { min: 1 }) ?? 10,
    color: boolean(params, 'color', true),
    decorate: boolean(params, 'decorate', true),
    regex: single(params, 'regex'),
    fixedString: boolean(params, 'fixedString', false),
    maxMatches: count(params, 'maxMatches', { min: 0 }) || undefined,
    contextLines: count(params, 'contextLines', { min: 0 }) ?? 0,
    type: single(params, 'type'),
    globs: globsOf(params),
    summary: boolean(params, 'summary', false),
    mid: boolean(params, 'mid', false),
    expand: boolean(params, 'expand', true),
    rerank: boolean(params, 'rerank', true),
    lateInteraction: boolean(params, 'late-interaction', true),
    fusion: fusionOf(params),
    // Each ranked result's signals, their shares of its score and the stage that placed it: for
    // a person with curl and for the benches; the client never asks.
    explain: boolean(params, 'explain', false),
  };
}

module.exports = { readSearchParams, wantsJson };
