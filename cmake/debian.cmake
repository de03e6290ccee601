# The Debian package: cpack -G DEB in the build directory, from the install rules above. Its
# maintainer script and documents are under packaging/debian/.
set(CPACK_PACKAGE_NAME nuvra-search)
set(CPACK_PACKAGE_VENDOR nuvra-search)
set(CPACK_PACKAGE_CONTACT "nuvra-search developers <dev@nuvra-search.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Code search from the command line, served by a per-project search server")
# The extended description: Debian's control file wants each line indented and an empty line
# written as " .", which cpack does from these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[
nuvra-search answers a question, a term or a regular expression about the
code of the project it is run in. Ranked search finds the definitions
(functions, methods, classes, types) that a few words or a question describe,
in many languages; the grep sub-mode reads ripgrep's pattern dialect and
gives ripgrep's lines.

Each project has its own server, started by the first search: it holds the
project's files in memory, watches them, and keeps its index in a cache, so
that the next searches answer in milliseconds. The output is plain text or
JSON for pipes and coding agents, decorated for a person at a terminal.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "nodejs (>= 18)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
