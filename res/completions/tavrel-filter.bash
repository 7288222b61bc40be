# bash completion for tavrel-filter: the options, then the palette (.act, .gpl, .pal, .hex), then the images (.bmp).

_tavrel_filter()
{
    local cur prev words cword split
    _init_completion -s || return

    # The output folder follows -o, or --output-dir and "=".
    if [[ $prev == @(-o|--output-dir) ]]; then
        _filedir -d
        return
    fi

    # The first name that is not an option, nor an option's folder, is the palette; "--" ends
    # the options.
    local i operands=0 ended=
    for ((i = 1; i < cword; i++)); do
        if [[ -n $ended || ${words[i]} != -?* ]]; then
            ((operands++))
        elif [[ ${words[i]} == -- ]]; then
            ended=1
        elif [[ ${words[i]} == @(-o|--output-dir) ]]; then
            ((i++))
        fi
    done

    if [[ -z $ended && $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-o --output-dir= -n --dry-run -v --verbose -q --quiet -h --help -V --version --' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    elif ((operands == 0)); then
        _filedir '@(act|gpl|pal|hex)'
    else
        _filedir bmp
    fi
} &&
    complete -F _tavrel_filter tavrel-filter
