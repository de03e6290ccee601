#!/usr/bin/env bash
# The manual page: clean under mandoc's lint, naming every option of the client, every variable
# client and server read, and the cache.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
page=$root/docs/nuvra-search.1
failures=0
lint=$(mandoc -T lint -W warning "$page" 2>&1) || true
if [[ -n $lint ]]; then
    echo "FAIL: mandoc -T lint:"
    echo "$lint"
    failures=$((failures + 1))
fi
text=$(mandoc -T utf8 "$page" | sed 's/.\x08//g')
# Every long option of the client's options table appears in the page.
options=$(grep -o '"--[a-z-]*"' "$root/src/cli/parse_arguments.cpp" | tr -d '"' | sort -u | grep -v -e '^--no-colbert$' -e '^--format=$')
for option in $options; do
    grep -q -- "$option" <<<"$text" || { echo "FAIL: the manual does not mention $option"; failures=$((failures + 1)); }
done
# Every setting the client or the server reads from the environment, and the cache's place.
variables=$(grep -rhoE --include='*.js' --include='*.cpp' --exclude-dir=test 'NUVRA_SEARCH_[A-Z_]+' "$root/src" "$root/core" | sort -u)
for name in $variables XDG_CACHE_HOME 'nuvra-search/HASH/'; do
    grep -q -- "$name" <<<"$text" || { echo "FAIL: the manual does not mention $name"; failures=$((failures + 1)); }
done
for heading in SYNOPSIS OPTIONS ENVIRONMENT FILES 'EXIT STATUS' EXAMPLES; do
    grep -q "^$heading" <<<"$text" || { echo "FAIL: no $heading section"; failures=$((failures + 1)); }
done
echo "man page: $((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
((failures == 0))
