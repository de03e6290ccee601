#!/usr/bin/env bash
# The shell completions: the bash one driven in a real bash, the fish one asked by a real fish,
# the zsh one parsed by zsh.
set -uo pipefail
dir=$(cd "$(dirname "$0")/../../completions" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# bash: each case is the words typed so far (the last one being completed) and the answer.
bash_cases=(
    'nuvra-search --mo|--mode'
    'nuvra-search --mode |auto lexical semantic hybrid'
    'nuvra-search -m h|hybrid'
    'nuvra-search --format |text plain json'
    'nuvra-search --format=j|--format=json'
    'nuvra-search -f |cc rrf'
    'nuvra-search --fusion r|rrf'
    'nuvra-search --type |function class method interface struct enum type module'
    'nuvra-search --type st|struct'
    'nuvra-search gr|grep'
    'nuvra-search grep "x" --max|--max-matches'
    'nuvra-search grep "x" g|'
    'nuvra-search --no-|--no-banner --no-expand --no-rerank --no-late-interaction'
    'nuvra-search -k |'
    'nuvra-search --glob |'
)
for case in "${bash_cases[@]}"; do
    line=${case%%|*}
    expected=${case#*|}
    got=$(bash --norc --noprofile -c '
        source "$1"
        [[ $(complete -p nuvra-search) == "complete -F _nuvra_search nuvra-search" ]] || { echo "not registered"; exit; }
        eval "COMP_WORDS=($2)"
        [[ $2 == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _nuvra_search
        echo "${COMPREPLY[*]}"' bash "$dir/nuvra-search.bash" "$line")
    [[ $got == "$expected" ]] || fail "bash: '$line' gave '$got', expected '$expected'"
done

# fish: the same questions through its own completion engine.
if fish -n "$dir/nuvra-search.fish"; then
    got=$(fish --no-config -c "source '$dir/nuvra-search.fish'; complete -C 'nuvra-search --type '" | cut -f1 | tr '\n' ' ')
    [[ $got == "class enum function interface method module struct type " ]] || fail "fish: --type gave '$got'"
    got=$(fish --no-config -c "source '$dir/nuvra-search.fish'; complete -C 'nuvra-search gr'" | cut -f1)
    [[ $got == grep ]] || fail "fish: the sub-mode gave '$got'"
    got=$(fish --no-config -c "source '$dir/nuvra-search.fish'; complete -C 'nuvra-search --fu'" | cut -f1)
    [[ $got == --fusion ]] || fail "fish: --fu gave '$got'"
else
    fail "fish does not parse nuvra-search.fish"
fi

zsh -n "$dir/_nuvra-search" || fail "zsh does not parse _nuvra-search"

echo "completions: $(( ${#bash_cases[@]} + 5 - failures )) passed, $failures failed"
((failures == 0))
