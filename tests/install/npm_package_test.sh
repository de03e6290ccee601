#!/usr/bin/env bash
# The npm package is the server: npm pack ships the server alone; installed into another
# project it can be required without side effects, and the client finds and starts it there.
# Usage: npm_package_test.sh CLIENT
set -euo pipefail
client=$(realpath "$1")
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
socket=$work/scratch/s.sock
# A stopped server may still be saving its cache for a moment: wait for it to be gone.
wait_gone() {
    for _ in $(seq 100); do
        pgrep -f "$1" >/dev/null || return 0
        sleep 0.2
    done
}
cleanup() {
    [[ -S $socket ]] && NUVRA_SEARCH_SOCKET_PATH=$socket "$client" --stop >/dev/null 2>&1 || true
    wait_gone "$work/scratch/node_modules/nuvra-search/core/start-server.js"
    rm -rf "$work"
}
trap cleanup EXIT

tarball=$(cd "$repo" && npm pack --silent --pack-destination "$work")
listing=$(tar tzf "$work/$tarball")
grep -qx 'package/core/start-server.js' <<<"$listing" || { echo "FAIL: no start script in the package"; exit 1; }
if grep -E '^package/(src|tests|bench|core/test)/' <<<"$listing"; then
    echo "FAIL: the package ships more than the server"
    exit 1
fi

mkdir "$work/scratch"
cd "$work/scratch"
echo '{"name": "scratch", "version": "1.0.0", "private": true}' >package.json
npm install --silent --no-audit --no-fund --prefer-offline "$work/$tarball" >/dev/null
[[ -f node_modules/nuvra-search/core/start-server.js ]]
required=$(node -e "const m = require('nuvra-search'); process.stdout.write(typeof m.SearchServer + ' ' + typeof m.socketPathForRoot)" 2>&1)
[[ $required == 'function function' ]] || { echo "FAIL: require('nuvra-search') gave: $required"; exit 1; }

echo 'def scratch_search(): pass' >code.py
# As a project ignores what it installs (the package holds a binary data file).
echo 'node_modules/' >.gitignore
answer=$(env -i HOME="$work" PATH="$PATH" NUVRA_SEARCH_SOCKET_PATH="$socket" "$client" grep 'def scratch_\w+')
[[ $answer == $'code.py:1:1: def scratch_search(): pass\n1 match in 1 file' ]] || { echo "FAIL: answer: $answer"; exit 1; }
pgrep -f "$work/scratch/node_modules/nuvra-search/core/start-server.js --serve" >/dev/null ||
    { echo "FAIL: the server that answered is not the installed package"; exit 1; }
echo "npm package: 1 passed, 0 failed"
