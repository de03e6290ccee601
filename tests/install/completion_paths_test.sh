#!/usr/bin/env bash
# The zsh and fish completions land where this machine's own zsh and fish look for them, for
# each prefix: cmake --install under a DESTDIR, then each installed file's directory is sought
# in the search path the real shell reports (fish without XDG_DATA_DIRS, as a console or ssh
# login starts it). Usage: completion_paths_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

home=$work/home
mkdir -p "$home"
# The shells' search paths, one directory a line, for a user whose home is $home.
zsh_path=$(env -i HOME="$home" zsh -fc 'print -l $fpath')
fish_path=$(env -i HOME="$home" fish -c 'string join \n $fish_complete_path')

# Each case: the prefix, and the shells that must find the completion installed there.
cases=(
    '/usr|zsh fish'
    '/usr/local|zsh fish'
    "$home/.local|fish"
)
for case in "${cases[@]}"; do
    prefix=${case%%|*}
    dest=$work/dest${prefix//\//_}
    DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >/dev/null || { fail "install to $prefix"; continue; }
    for shell in ${case#*|}; do
        [[ $shell == zsh ]] && name=_nuvra-search path=$zsh_path || name=nuvra-search.fish path=$fish_path
        file=$(cd "$dest" && find . -name "$name" -printf '/%P\n')
        [[ $(wc -l <<<"$file") == 1 && -n $file ]] || { fail "$prefix: $name installed at: ${file:-nowhere}"; continue; }
        grep -qxF "$(dirname "$file")" <<<"$path" ||
            fail "$prefix: $shell does not look in $(dirname "$file")"
    done
done

if ((failures)); then
    echo "completion paths: $failures failed"
    exit 1
fi
echo "completion paths: ${#cases[@]} prefixes passed"
