# bash completion for tavrel-filter: the options, then the palette (.act), then the images (.bmp).

_tavrel_filter()
{
    local cur prev words cword
    _init_completion || return

    # The first name that is not an option is the palette; "--" ends the options.
    local i operands=0 ended=
    for ((i = 1; i < cword; i++)); do
        if [[ -n $ended || ${words[i]} != -?* ]]; then
            ((operands++))
        elif [[ ${words[i]} == -- ]]; then
            ended=1
        fi
    done

    if [[ -z $ended && $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-n --dry-run -v --verbose -q --quiet -h --help -V --version --' -- "$cur"))
    elif ((operands == 0)); then
        _filedir act
    else
        _filedir bmp
    fi
} &&
    complete -F _tavrel_filter tavrel-filter
