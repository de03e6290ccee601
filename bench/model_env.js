'use strict';
// The semantic stage's model as this shell names it (NUVRA_SEARCH_MODEL, or the default), from
// the hub client's cache and with this shell's hub settings: what a bench passes to the servers
// it starts.
const MODEL_ENV = Object.freeze(Object.fromEntries(Object.entries(process.env).filter(([name]) => /^(HF_|NUVRA_SEARCH_MODEL$|NODE_EXTRA_CA_CERTS$|HOME$)/.test(name))));

module.exports = { MODEL_ENV };
