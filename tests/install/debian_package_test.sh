#!/usr/bin/env bash
# Builds the Debian package from the install rules, installs it with apt-get, runs one real
# search with the installed command, checks the manual and completions, and removes it again.
# Needs root (CI). Usage: debian_package_test.sh BUILD_DIR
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
    [[ -S $socket ]] && NUVRA_SEARCH_SOCKET_PATH=$socket /usr/bin/nuvra-search --stop >/dev/null 2>&1 || true
    wait_gone /usr/lib/nuvra-search/core/start-server.js
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -q nuvra-search >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
package=$(ls "$work"/deb/nuvra-search_*.deb)
dpkg-deb -f "$package" Depends | grep -q '^nodejs (>= 18)$'
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$package" >/dev/null

mkdir -p "$work/project"
echo 'func PackagedSearch() {}' >"$work/project/main.go"
cd "$work/project"
answer=$(env -i HOME="$work" PATH=/usr/bin:/bin NUVRA_SEARCH_SOCKET_PATH="$socket" nuvra-search grep 'func Packaged\w+')
[[ $answer == $'main.go:1:1: func PackagedSearch() {}\n1 match in 1 file' ]] || { echo "FAIL: answer: $answer"; exit 1; }
pgrep -f '/usr/lib/nuvra-search/core/start-server.js --serve' >/dev/null || { echo "FAIL: not the packaged server"; exit 1; }
[[ -f /usr/share/man/man1/nuvra-search.1 || -f /usr/share/man/man1/nuvra-search.1.gz ]]
[[ -f /usr/share/bash-completion/completions/nuvra-search ]]
echo "debian package: 1 passed, 0 failed"
