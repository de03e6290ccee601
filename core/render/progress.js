'use strict';
// Progress shown to a person watching while a search waits: one line, rewritten in place (from
// the second on, each first erases the one before: cursor up, erase line) and erased before
// the answer. Only a decorated text answer carries it.

const DIM = '\x1b[38;5;244m';
const RESET = '\x1b[0m';

/** Erases the progress line above. */
const ERASE_PROGRESS = '\x1b[1A\x1b[2K';

const line = (text, erase, color) => `${erase ? ERASE_PROGRESS : ''}${color ? DIM : ''}${text}${color ? RESET : ''}\n`;

/** How far the ranking index has come: { indexed, total } files. */
const indexingLine = ({ indexed, total }, erase, color) => line(`indexing for ranked search: ${indexed} of ${total} files`, erase, color);

/**
 * How far the first load of the files has come: { loaded, total } files, `walking` while the
 * tree is being walked (total: the files found so far), `restoring` while what a previous
 * server saved is being taken back.
 */
function loadingLine({ loaded, total, restoring, walking }, erase, color) {
  if (walking) return line(`loading the project: looking for files, ${total} found`, erase, color);
  if (total === 0) return line('loading the project', erase, color);
  if (restoring) return line(`loading the project: taking back the saved state of ${total} files`, erase, color);
  return line(`loading the project: ${loaded} of ${total} files`, erase, color);
}

module.exports = { ERASE_PROGRESS, indexingLine, loadingLine };
