# The installed layout: the client and the server side by side, where the client's discovery
# finds the server (core/start-server.js beside the executable's real path), with the server's
# npm packages beside them, and a link on the PATH:
#   PREFIX/lib/nuvra-search/{nuvra-search, core/, node_modules/, package.json}
#   PREFIX/bin/nuvra-search -> ../lib/nuvra-search/nuvra-search
# plus the manual page, the bash, zsh and fish completions and the package's documents. The
# Debian package is made from the same rules (cpack -G DEB, cmake/debian.cmake).
include(GNUInstallDirs)
set(NUVRA_HOME lib/nuvra-search)

install(TARGETS nuvra-search RUNTIME DESTINATION ${NUVRA_HOME})
install(DIRECTORY core/ DESTINATION ${NUVRA_HOME}/core PATTERN test EXCLUDE
        PATTERN start-server.js PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                            WORLD_READ WORLD_EXECUTE)
install(FILES package.json DESTINATION ${NUVRA_HOME})
# The server's packages are those "npm ci" put in the source tree.
install(CODE "
    if(NOT EXISTS \"${PROJECT_SOURCE_DIR}/node_modules/ignore/package.json\")
        message(FATAL_ERROR \"the server's npm packages are missing: run 'npm ci' in ${PROJECT_SOURCE_DIR} first\")
    endif()")
# Of the grammars package, only the grammars the server parses with (the languages of
# core/rank/syntax/lang-*.js; the install tree test checks that each one named there is here).
# Of Bash's own grammar package, only its WebAssembly build: its sources, native builds and their
# build helpers (node-addon-api, node-gyp-build) are for a native binding the server never loads.
# The assembler of the server's own WebAssembly (tools/build-wasm.js), the commands it links in
# .bin, and lodash (code that the relevance test ranks) are for development only. Of the model
# runtime, the browser's build and other systems' and processors' libraries are never loaded
# here; nor are the packages' own lint and publishing settings, nor semver's command.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(NUVRA_NODE_ARCH arm64)
else()
    set(NUVRA_NODE_ARCH x64)
endif()
install(DIRECTORY node_modules/ DESTINATION ${NUVRA_HOME}/node_modules REGEX "tree-sitter-wasms/out/.*\\.wasm$" EXCLUDE
        REGEX "tree-sitter-bash/(src|prebuilds|bindings|queries|binding\\.gyp|grammar\\.js)" EXCLUDE
        PATTERN node-addon-api EXCLUDE PATTERN node-gyp-build EXCLUDE
        PATTERN wabt EXCLUDE PATTERN .bin EXCLUDE PATTERN lodash EXCLUDE PATTERN onnxruntime-web EXCLUDE
        REGEX "onnxruntime-node/bin/napi-v[0-9]+/(darwin|win32)$" EXCLUDE
        REGEX "onnxruntime-node/bin/napi-v[0-9]+/linux/[a-z0-9]+$" EXCLUDE
        PATTERN .eslintrc EXCLUDE PATTERN .npmignore EXCLUDE REGEX "/semver/bin$" EXCLUDE)
install(DIRECTORY node_modules/onnxruntime-node/bin/napi-v6/linux/${NUVRA_NODE_ARCH}
        DESTINATION ${NUVRA_HOME}/node_modules/onnxruntime-node/bin/napi-v6/linux)
foreach(grammar IN ITEMS rust java go python cpp javascript typescript tsx ruby php c_sharp kotlin swift scala lua elixir zig)
    install(FILES node_modules/tree-sitter-wasms/out/tree-sitter-${grammar}.wasm
            DESTINATION ${NUVRA_HOME}/node_modules/tree-sitter-wasms/out)
endforeach()
install(CODE [[
    set(bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
    file(MAKE_DIRECTORY "${bin}")
    file(CREATE_LINK ../lib/nuvra-search/nuvra-search "${bin}/nuvra-search" SYMBOLIC)
    message(STATUS "Installing: ${bin}/nuvra-search -> ../lib/nuvra-search/nuvra-search")
]])
# Compressed as Debian's manual pages and changelogs are, without a name or time inside so that
# the same sources give the same bytes.
function(nuvra_install_gzipped source destination)
    get_filename_component(name ${source} NAME)
    set(packed ${PROJECT_BINARY_DIR}/gzipped/${name}.gz)
    install(CODE "
        file(MAKE_DIRECTORY \"${PROJECT_BINARY_DIR}/gzipped\")
        execute_process(COMMAND gzip -9nc \"${PROJECT_SOURCE_DIR}/${source}\" OUTPUT_FILE \"${packed}\"
                        COMMAND_ERROR_IS_FATAL ANY)
        file(INSTALL \"${packed}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\"
             PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)")
endfunction()
nuvra_install_gzipped(docs/nuvra-search.1 ${CMAKE_INSTALL_MANDIR}/man1)
nuvra_install_gzipped(packaging/debian/changelog ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME nuvra-search)

install(FILES completions/nuvra-search.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME nuvra-search)
# Where each shell looks depends on the prefix, known only at install time (cpack installs to
# /usr, cmake --install wherever it is told). Under /usr, the directories Debian's zsh and fish
# keep for packages; elsewhere zsh's site-functions of that prefix, which zsh reads for
# /usr/local, and for fish the directory it reads for the system's administrator when the prefix
# is /usr/local (it reads PREFIX/share/fish only when XDG_DATA_DIRS names PREFIX/share, which a
# login from a console or over ssh does not set), else PREFIX/share/fish/vendor_completions.d,
# which it reads for ~/.local and for the prefixes in XDG_DATA_DIRS.
install(CODE "
    set(share \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
    if(CMAKE_INSTALL_PREFIX STREQUAL /usr)
        set(zsh \"\${share}/zsh/vendor-completions\")
        set(fish \"\${share}/fish/vendor_completions.d\")
    else()
        set(zsh \"\${share}/zsh/site-functions\")
        if(CMAKE_INSTALL_PREFIX STREQUAL /usr/local)
            set(fish /etc/fish/completions)
        else()
            set(fish \"\${share}/fish/vendor_completions.d\")
        endif()
    endif()
    file(INSTALL \"${PROJECT_SOURCE_DIR}/completions/_nuvra-search\" DESTINATION \"\${zsh}\")
    file(INSTALL \"${PROJECT_SOURCE_DIR}/completions/nuvra-search.fish\" DESTINATION \"\${fish}\")")

include(cmake/debian.cmake)
