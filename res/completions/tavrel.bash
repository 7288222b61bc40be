# bash completion for tavrel: the options, then BMP images and ACT palettes in any order.

_tavrel()
{
    local cur prev words cword
    _init_completion || return

    local i
    for ((i = 1; i < cword; i++)); do
        [[ ${words[i]} == -- ]] && break
    done
    if ((i == cword)) && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-h --help -V --version --' -- "$cur"))
    else
        _filedir '@(bmp|act|gpl|pal|hex)'
    fi
} &&
    complete -F _tavrel tavrel
