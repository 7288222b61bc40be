# fish completion for tavrel-filter: the options, then the palette (.act, .gpl, .pal, .hex), then the images (.bmp).

complete -c tavrel-filter -s o -l output-dir -x -a '(__fish_complete_directories)' -d 'Write filtered copies to this folder'
complete -c tavrel-filter -s n -l dry-run -d 'Check each image as a run would; write nothing'
complete -c tavrel-filter -s v -l verbose -d 'Print a line for each image filtered, with its share of matched pixels'
complete -c tavrel-filter -s q -l quiet -d 'Print no summary and no progress'
complete -c tavrel-filter -s h -l help -d 'Show the help and exit'
complete -c tavrel-filter -s V -l version -d 'Show the version and exit'

# The first name that is not an option is the palette; "--" ends the options.
function __tavrel_filter_wants_palette
    set -l words (commandline -opc)
    set -e words[1]
    set -l operands 0
    set -l ended 0
    set -l folder 0
    for word in $words
        if test $folder -eq 1
            # The folder that -o or --output-dir takes is no operand.
            set folder 0
        else if test $ended -eq 1; or not string match -q -- '-?*' $word
            set operands (math $operands + 1)
        else if test $word = --
            set ended 1
        else if contains -- $word -o --output-dir
            set folder 1
        end
    end
    test $operands -eq 0
end

complete -c tavrel-filter -f -n __tavrel_filter_wants_palette -a '(__tavrel_files act gpl pal hex)'
complete -c tavrel-filter -f -n 'not __tavrel_filter_wants_palette' -a '(__tavrel_files bmp)'
