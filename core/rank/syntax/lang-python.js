'use strict';
// Python: classes and functions at every depth; a function in a class is its method.
module.exports = {
  python: {
    grammar: 'python',
    extensions: ['py', 'pyi'],
    classLike: new Set(['class']),
    nodes: { class_definition: 'class', function_definition: 'function' },
  },
};
