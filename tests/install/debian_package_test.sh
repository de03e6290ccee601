#!/usr/bin/env bash
# Builds the Debian package from the install rules, checks it with lintian, installs it with
# apt-get, runs real searches with the installed command (as root and as a user who is not),
# checks the manual and completions, and that reinstalling or removing the package stops the
# servers that run from it. Needs root (CI). Usage: debian_package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
chmod 755 "$work"
script=/usr/lib/nuvra-search/core/start-server.js
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# A stopped server may still be saving its cache for a moment: wait for it to be gone.
wait_gone() {
    for _ in $(seq 100); do
        pgrep -f "$1" >/dev/null || return 0
        sleep 0.2
    done
}
cleanup() {
    for socket in "$work"/*/s.sock; do
        [[ -S $socket ]] && NUVRA_SEARCH_SOCKET_PATH=$socket /usr/bin/nuvra-search --stop >/dev/null 2>&1 || true
    done
    wait_gone "$script"
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -q nuvra-search >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
package=$(ls "$work"/deb/nuvra-search_*.deb)
dpkg-deb -f "$package" Depends | grep '^nodejs (>= 18)$' >/dev/null || fail "Depends: $(dpkg-deb -f "$package" Depends)"
dpkg-deb -f "$package" Recommends | grep -w bash-completion >/dev/null || fail "bash-completion is not recommended"
# lintian as a user, as it asks; its informational and pedantic notes do not fail the package.
if ! report=$(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work" lintian --fail-on error,warning "$package" 2>&1); then
    fail "lintian: $report"
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$package" >/dev/null

# search USER NAME: a search in project NAME run by USER; its server keeps running.
search() {
    local user=$1 project=$work/$2
    mkdir -p "$project" "$work/home-$2"
    echo 'func PackagedSearch() {}' >"$project/main.go"
    chown -R "$user" "$project" "$work/home-$2"
    local answer
    answer=$(cd "$project" && setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups \
        env -i HOME="$work/home-$2" PATH=/usr/bin:/bin NUVRA_SEARCH_SOCKET_PATH="$project/s.sock" nuvra-search grep 'func Packaged\w+')
    [[ $answer == $'main.go:1:1: func PackagedSearch() {}\n1 match in 1 file' ]] || fail "$user's answer: $answer"
}
servers() { pgrep -f "$script --serve" || true; }

search root as-root
search nobody as-nobody
[[ -n $(servers) ]] || fail "not the packaged server"
[[ -f /usr/share/man/man1/nuvra-search.1.gz ]] || fail "no compressed manual page"
mandoc -Tascii /usr/share/man/man1/nuvra-search.1.gz | grep 'search a project' >/dev/null || fail "the manual page does not read"
[[ -f /usr/share/bash-completion/completions/nuvra-search ]] || fail "no bash completion"

# An upgrade (a reinstall runs the same scripts) and a removal each stop every user's server
# before the files it runs from are replaced or deleted.
for action in reinstall remove; do
    [[ -n $(servers) ]] || fail "before $action: no server running"
    if [[ $action == reinstall ]]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall "$package" >/dev/null
    else
        DEBIAN_FRONTEND=noninteractive apt-get remove -y -q nuvra-search >/dev/null
    fi
    left=$(servers)
    [[ -z $left ]] || fail "after $action, servers still running: $(ps -o user=,args= -p "${left//$'\n'/,}")"
    for user in root nobody; do
        grep -q 'SIGTERM: stopping' "$work/as-$user/s.log" || fail "after $action: $user's server did not stop by SIGTERM"
    done
    if [[ $action == reinstall ]]; then
        rm -f "$work"/as-*/s.log
        search root as-root
        search nobody as-nobody
    fi
done

if ((failures)); then
    echo "debian package: $failures failed"
    exit 1
fi
echo "debian package: 1 passed, 0 failed"
