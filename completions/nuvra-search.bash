# bash completion for nuvra-search: options, the grep sub-mode, and the values of --mode,
# --format, --fusion and --type.

_nuvra_search() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=''
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # Readline breaks words at "=" (COMP_WORDBREAKS): "--format=j" comes as "--format" "=" "j",
    # and what is completed is the part after the "=".
    if [[ $cur == = && $prev == --format ]]; then
        cur=''
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[COMP_CWORD - 2]} == --format ]]; then
        prev=--format
    fi
    local values=''
    case $prev in
        -m | --mode) values='auto lexical semantic hybrid' ;;
        --format) values='text plain json' ;;
        -f | --fusion) values='cc rrf' ;;
        --type) values='function class method interface struct enum type module macro constant' ;;
        -k | --top | -e | --regex | -C | --context | --max-matches | --glob)
            COMPREPLY=()
            return
            ;;
    esac
    # Where "=" breaks no words, "--format=j" is one word.
    if [[ -z $values && $cur == --format=* ]]; then
        mapfile -t COMPREPLY < <(compgen -P --format= -W 'text plain json' -- "${cur#--format=}")
        return
    fi
    if [[ -n $values ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$values" -- "$cur")
    elif [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '-k --top -m --mode -e --regex --type -C --context
            --max-matches -F --fixed-strings --glob -s --summary --mid -j --json --format
            --no-banner --no-expand --no-rerank -f --fusion --no-late-interaction --stop
            -v --verbose -h --help' -- "$cur")
    elif ((COMP_CWORD == 1)); then
        # The first argument is the query, or the grep sub-mode.
        mapfile -t COMPREPLY < <(compgen -W grep -- "$cur")
    else
        COMPREPLY=()
    fi
}

complete -F _nuvra_search nuvra-search
