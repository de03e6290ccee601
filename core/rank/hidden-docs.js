'use strict';
// Documentation kept in hidden folders (.github/, .changeset/, .gitlab/): notes on the
// project's upkeep, its templates and change notes, which repeat the words of the code they
// speak of. They rank below that code, as tests do.
const HIDDEN_DOC = /(?:^|\/)\.[^/.][^/]*\/(?:[^/]*\/)*[^/]*\.(?:md|markdown|mdx|rst|txt|adoc)$/i;

/** Whether `path` (relative to the project's root) is a document under a hidden folder. */
const isHiddenDoc = (path) => HIDDEN_DOC.test(path);

module.exports = { isHiddenDoc };
