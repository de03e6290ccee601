#!/usr/bin/env bash
# The shell completions, typed as a person types them: bash, zsh and fish each run in a
# pseudo-terminal (a tmux pane), the keys are sent one after the other, and the screen is read
# back. Fish's lists are asked of its own completion engine, since any key typed after them
# closes its pager.
set -uo pipefail
dir=$(cd "$(dirname "$0")/../../completions" && pwd)
command -v tmux >/dev/null || { echo "FAIL: tmux is needed to drive the shells (tools/setup installs it)"; exit 1; }
work=$(mktemp -d)
trap 'tmux -S "$work/tmux" kill-server 2>/dev/null; rm -rf "$work"' EXIT
failures=0
passed=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pane() { tmux -S "$work/tmux" "$@"; }

# Each shell starts with nothing of the user's, the completion loaded, and the prompt "READY> ".
printf '%s\n' "PS1='READY> '" "source '$dir/nuvra-search.bash'" >"$work/bashrc"
printf '%s\n' "PS1='READY> '" "fpath=('$dir' \$fpath)" 'autoload -Uz compinit && compinit -u -D' >"$work/.zshrc"
fish_init="source '$dir/nuvra-search.fish'; function fish_prompt; echo -n 'READY> '; end; set -g fish_autosuggestion_enabled 0"
clean_env=(env -i "TERM=screen" "PATH=$PATH" "HOME=$work" "ZDOTDIR=$work" "INPUTRC=/dev/null")
pane -f /dev/null new-session -d -s bash -x 200 -y 50 "$(printf '%q ' "${clean_env[@]}" bash --noprofile --rcfile "$work/bashrc")"
pane new-session -d -s zsh -x 200 -y 50 "$(printf '%q ' "${clean_env[@]}" zsh)"
pane new-session -d -s fish -x 200 -y 50 "$(printf '%q ' "${clean_env[@]}" fish --no-config -C "$fish_init")"

# The pane's lines, blank ones left out.
screen() { pane capture-pane -p -t "=$1:" | sed '/^[[:space:]]*$/d'; }

# Keys go to a shell once it shows its first prompt.
for shell in bash zsh fish; do
    for ((wait = 0; wait < 600; wait++)); do
        screen "$shell" | grep -q '^READY>' && break
        sleep 0.05
    done
done

# Types `line` into `shell` on a cleared line, then `tabs` Tab keys, then `mark` (new for each
# case): once the mark shows at the end of the last prompt, every key before it has been dealt
# with. Prints the screen.
type_keys() {
    local shell=$1 line=$2 tabs=$3 mark=$4 keys=()
    for ((t = 0; t < tabs; t++)); do keys+=(Tab); done
    pane send-keys -t "=$shell:" C-u C-l
    pane send-keys -t "=$shell:" -l "$line"
    pane send-keys -t "=$shell:" "${keys[@]}"
    pane send-keys -t "=$shell:" -l "$mark"
    for ((wait = 0; wait < 600; wait++)); do
        if screen "$shell" | grep '^READY> ' | tail -n 1 | grep -q -- "$mark\$"; then
            screen "$shell" | sed "s/$mark\$//"
            return
        fi
        sleep 0.05
    done
    echo "(the shell did not take the keys)"
    screen "$shell"
}

# A case typed in `shell`: "typed>completed" is one Tab that completes the line to `completed`;
# "typed|words" is two Tabs that list `words` (in any order; none: nothing is offered).
cases=0
check() {
    local shell=$1 case=$2 out
    cases=$((cases + 1))
    if [[ $case == *'>'* ]]; then
        local typed=${case%%>*} expected=${case#*>}
        out=$(type_keys "$shell" "$typed" 1 "@$cases")
        local last
        last=$(grep '^READY> ' <<<"$out" | tail -n 1)
        [[ $last == "READY> $expected" ]] || { fail "$shell: '$typed' + Tab gave '${last#READY> }', expected '$expected'"; return; }
    else
        local typed=${case%%|*} expected=${case#*|}
        out=$(type_keys "$shell" "$typed" 2 "@$cases")
        # The words listed: every line that is not a prompt, up to a description ("-- ...").
        local listed
        listed=$(grep -v '^READY> ' <<<"$out" | sed 's/ -- .*//' | tr -s ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' ')
        local want
        want=$(tr -s ' ' '\n' <<<"$expected" | sed '/^$/d' | sort | tr '\n' ' ')
        [[ $listed == "$want" ]] || { fail "$shell: '$typed' + Tab Tab listed '$listed', expected '$want'"; return; }
    fi
    passed=$((passed + 1))
}

bash_cases=(
    'nuvra-search --mo>nuvra-search --mode '
    'nuvra-search --mode |auto lexical semantic hybrid'
    'nuvra-search -m h>nuvra-search -m hybrid '
    'nuvra-search --format |text plain json'
    'nuvra-search --format=|text plain json'
    'nuvra-search --format=j>nuvra-search --format=json '
    'nuvra-search foo --format=p>nuvra-search foo --format=plain '
    'nuvra-search -f |cc rrf'
    'nuvra-search --fusion r>nuvra-search --fusion rrf '
    'nuvra-search --type |function class method interface struct enum type module macro constant'
    'nuvra-search --type st>nuvra-search --type struct '
    'nuvra-search gr>nuvra-search grep '
    'nuvra-search grep "x" --max>nuvra-search grep "x" --max-matches '
    'nuvra-search grep "x" g|'
    'nuvra-search --no-|--no-banner --no-expand --no-rerank --no-late-interaction'
    'nuvra-search -k |'
    'nuvra-search --glob |'
)
zsh_cases=(
    'nuvra-search foo --ty>nuvra-search foo --type '
    'nuvra-search foo --no-|--no-banner --no-expand --no-rerank --no-late-interaction'
    'nuvra-search foo --type |function class method interface struct enum type module macro constant'
    'nuvra-search --mode |auto lexical semantic hybrid'
    'nuvra-search foo -m l>nuvra-search foo -m lexical '
    'nuvra-search --format=|text plain json'
    'nuvra-search foo --format=j>nuvra-search foo --format=json '
    'nuvra-search foo --format |text plain json'
    'nuvra-search gr>nuvra-search grep '
    'nuvra-search grep x --max>nuvra-search grep x --max-matches '
    'nuvra-search grep x -f |cc rrf'
)
fish_cases=(
    'nuvra-search foo --ty>nuvra-search foo --type '
    'nuvra-search --format=j>nuvra-search --format=json '
    'nuvra-search gr>nuvra-search grep '
)
for case in "${bash_cases[@]}"; do check bash "$case"; done
for case in "${zsh_cases[@]}"; do check zsh "$case"; done
for case in "${fish_cases[@]}"; do check fish "$case"; done

# fish's lists, from the engine its Tab key asks.
if fish -n "$dir/nuvra-search.fish"; then
    fish_lists=(
        'nuvra-search --type |class constant enum function interface macro method module struct type '
        'nuvra-search foo --fu|--fusion '
    )
    for case in "${fish_lists[@]}"; do
        typed=${case%%|*}
        got=$(fish --no-config -c "source '$dir/nuvra-search.fish'; complete -C '$typed'" | cut -f1 | tr '\n' ' ')
        if [[ $got == "${case#*|}" ]]; then passed=$((passed + 1)); else fail "fish: '$typed' gave '$got'"; fi
    done
else
    fail "fish does not parse nuvra-search.fish"
fi

echo "completions: $passed passed, $failures failed"
((failures == 0))
