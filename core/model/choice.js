'use strict';
// Which model the semantic stage uses, from the environment: NUVRA_SEARCH_MODEL names a model
// on the hub (owner/name) or a folder that holds one, "none" turns the stage off; HF_HOME,
// HF_HUB_OFFLINE and HF_ENDPOINT mean what they mean to the hub's own clients.
const os = require('os');
const path = require('path');

const DEFAULT_MODEL = 'Xenova/all-MiniLM-L6-v2';

/** Whether `value` (an environment variable) says yes, as the hub's clients read it. */
const truthy = (value) => ['1', 'on', 'true', 'yes'].includes(String(value ?? '').trim().toLowerCase());

/**
 * The model `env` asks for: { kind: 'none' } or { kind: 'hub' | 'folder', name (the hub name,
 * or the folder's absolute path), cacheDir (where downloads are kept), offline, endpoint (the
 * hub's address) }.
 */
function modelChoice(env = process.env) {
  const asked = (env.NUVRA_SEARCH_MODEL ?? '').trim() || DEFAULT_MODEL;
  if (asked.toLowerCase() === 'none') return { kind: 'none', name: 'none' };
  const home = env.HF_HOME || path.join(env.XDG_CACHE_HOME || path.join(os.homedir(), '.cache'), 'huggingface');
  // The hub client's own cache folder; the files sit under owner/name as the Node client keeps them.
  const cacheDir = path.join(home, 'hub');
  const offline = truthy(env.HF_HUB_OFFLINE);
  const endpoint = `${(env.HF_ENDPOINT || 'https://huggingface.co').replace(/\/+$/, '')}/`;
  // A path (absolute, or starting with . or ~) is a folder; owner/name is a hub name.
  const folder = path.isAbsolute(asked) || asked.startsWith('.') || asked.startsWith('~');
  if (!folder) return { kind: 'hub', name: asked, cacheDir, offline, endpoint };
  const expanded = asked.startsWith('~') ? path.join(os.homedir(), asked.slice(1)) : asked;
  return { kind: 'folder', name: path.resolve(expanded), cacheDir, offline, endpoint };
}

module.exports = { modelChoice, DEFAULT_MODEL };
