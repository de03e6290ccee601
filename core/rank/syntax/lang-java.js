'use strict';
// Java: types of every sort (records, enums, annotations, sealed ones), their methods and
// constructors, bodiless ones too (interfaces, abstract and native methods).
module.exports = {
  java: {
    grammar: 'java',
    extensions: ['java'],
    classLike: new Set(['class', 'interface', 'enum']),
    nodes: {
      class_declaration: 'class',
      record_declaration: 'class',
      interface_declaration: 'interface',
      annotation_type_declaration: 'interface',
      enum_declaration: 'enum',
      method_declaration: 'method',
      constructor_declaration: 'method',
      compact_constructor_declaration: 'method',
      annotation_type_element_declaration: 'method',
    },
  },
};
