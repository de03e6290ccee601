#!/usr/bin/env bash
# cmake --install into a temporary prefix; then, from a project elsewhere with only that
# prefix's bin (and node's directory) on PATH, a search starts the installed server and answers.
# Usage: install_tree_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
socket=$work/project/s.sock
# A stopped server may still be saving its cache for a moment: wait for it to be gone.
wait_gone() {
    for _ in $(seq 100); do
        pgrep -f "$1" >/dev/null || return 0
        sleep 0.2
    done
}
cleanup() {
    [[ -S $socket ]] && "$work/prefix/bin/nuvra-search" --stop >/dev/null 2>&1 || true
    wait_gone "$work/prefix/lib/nuvra-search/core/start-server.js"
    rm -rf "$work"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
home=$work/prefix/lib/nuvra-search
[[ $(readlink "$work/prefix/bin/nuvra-search") == ../lib/nuvra-search/nuvra-search ]]
for file in "$home/nuvra-search" "$home/core/start-server.js" "$home/node_modules/ignore/package.json" \
    "$work/prefix/share/man/man1/nuvra-search.1.gz" "$work/prefix/share/bash-completion/completions/nuvra-search" \
    "$work/prefix/share/zsh/site-functions/_nuvra-search" "$work/prefix/share/fish/vendor_completions.d/nuvra-search.fish"; do
    [[ -e $file ]] || { echo "FAIL: not installed: $file"; exit 1; }
done
[[ ! -e $home/core/test ]] || { echo "FAIL: the server's tests were installed"; exit 1; }
# Every grammar the server parses with is installed (the others are left out).
grammars=$(sed -n -e "s/.*grammar: '\([a-z_]*\)'.*/\1/p" -e "s/.*family('\([a-z_]*\)'.*/\1/p" "$home"/core/rank/syntax/lang-*.js)
[[ $(wc -w <<<"$grammars") -ge 17 ]] || { echo "FAIL: the grammars could not be read from core/rank/syntax/"; exit 1; }
for grammar in $grammars; do
    [[ -e $home/node_modules/tree-sitter-wasms/out/tree-sitter-$grammar.wasm ]] || { echo "FAIL: grammar not installed: $grammar"; exit 1; }
done
# A grammar from a package of its own, named by its file's path.
for file in $(sed -n -e "s/.*wasm: '\([^']*\)'.*/\1/p" "$home"/core/rank/syntax/lang-*.js); do
    [[ -e $home/node_modules/$file ]] || { echo "FAIL: grammar not installed: $file"; exit 1; }
done
[[ ! -e $home/node_modules/tree-sitter-wasms/out/tree-sitter-yaml.wasm ]] || { echo "FAIL: unused grammars were installed"; exit 1; }
[[ ! -e $home/node_modules/tree-sitter-bash/src && ! -e $home/node_modules/tree-sitter-bash/prebuilds && ! -e $home/node_modules/node-addon-api ]] ||
    { echo "FAIL: a grammar's sources or native builds were installed"; exit 1; }
[[ ! -e $home/node_modules/wabt && ! -e $home/node_modules/lodash && ! -e $home/node_modules/.bin ]] || { echo "FAIL: a development package was installed"; exit 1; }

mkdir -p "$work/project/src"
touch "$work/project/.nuvra-search"
echo 'class InstalledAuth {}' >"$work/project/src/auth.js"
cd "$work/project/src"
answer=$(env -i HOME="$work" PATH="$work/prefix/bin:$(dirname "$(command -v node)")" NUVRA_SEARCH_SOCKET_PATH="$socket" \
    nuvra-search grep 'class\s+Installed\w+')
expected=$'src/auth.js:1:1: class InstalledAuth {}\n1 match in 1 file'
[[ $answer == "$expected" ]] || { echo "FAIL: the installed client answered: $answer"; exit 1; }
# The server that answered is the installed one.
server=$(pgrep -f "$home/core/start-server.js --serve" || true)
[[ -n $server ]] || { echo "FAIL: no installed server is running"; exit 1; }
echo "install tree: 1 passed, 0 failed"
