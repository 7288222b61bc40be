# For the fish completions of tavrel and tavrel-filter: the folders and the files of the given
# types (any case) that start with the word being completed.
function __tavrel_files
    for name in (commandline -ct)*
        if test -d $name
            echo $name/
        else if string match -qir -- '\.('(string join '|' $argv)')$' $name
            echo $name
        end
    end
end
