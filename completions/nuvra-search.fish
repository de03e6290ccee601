# fish completion for nuvra-search: options, the grep sub-mode, and the values of --mode,
# --format, --fusion and --type.
complete -c nuvra-search -f
complete -c nuvra-search -n __fish_is_first_arg -a grep -d 'Match a regular expression on every line'
complete -c nuvra-search -s k -l top -x -d 'Number of results'
complete -c nuvra-search -s m -l mode -x -a 'auto lexical semantic hybrid' -d 'Search mode'
complete -c nuvra-search -s e -l regex -x -d 'Regular expression (pattern mode outside grep)'
complete -c nuvra-search -l type -x -a 'function class method interface struct enum type module macro constant' -d 'Only definitions of this kind'
complete -c nuvra-search -s C -l context -x -d 'Lines of context around grep matches'
complete -c nuvra-search -l max-matches -x -d 'Stop after this many matching lines'
complete -c nuvra-search -s F -l fixed-strings -d 'The pattern is a literal string'
complete -c nuvra-search -l glob -x -d 'Only paths this glob matches (repeatable)'
complete -c nuvra-search -s s -l summary -d 'One line per result'
complete -c nuvra-search -l mid -d 'Headings, signatures and first lines'
complete -c nuvra-search -s j -l json -d 'JSON output'
complete -c nuvra-search -l format -x -a 'text plain json' -d 'Output format'
complete -c nuvra-search -l no-banner -d 'No banner'
complete -c nuvra-search -l no-expand -d 'Turn graph expansion off'
complete -c nuvra-search -l no-rerank -d 'Turn reranking off'
complete -c nuvra-search -s f -l fusion -x -a 'cc rrf' -d 'How rankings are fused'
complete -c nuvra-search -l no-late-interaction -d 'Turn late interaction off'
complete -c nuvra-search -l stop -d 'Stop the search server'
complete -c nuvra-search -s v -l verbose -d "Print the run's settings first"
complete -c nuvra-search -s h -l help -d 'Show the help screen'
