# fish completion for tavrel: the options, then BMP images and ACT palettes in any order.

complete -c tavrel -s h -l help -d 'Show the help and exit'
complete -c tavrel -s V -l version -d 'Show the version and exit'
complete -c tavrel -f -a '(__tavrel_files bmp act gpl pal hex)'
