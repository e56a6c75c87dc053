# fish completion for kcxhost: its commands, options and their values, and
# the names of the models it loads (asked of kcxhost --list itself).

function __kcxhost_models
    set -l tokens (commandline -opc)
    set -l args
    for i in (seq 2 (count $tokens))
        if contains -- $tokens[$i] --plugins --ini; and test $i -lt (count $tokens)
            set args $args $tokens[$i] $tokens[(math $i + 1)]
        end
    end
    $tokens[1] $args --list 2>/dev/null | awk 'NR == 1 { next } NF == 0 { exit } { print $2 }'
end

set -l commands convert check plane help
complete -c kcxhost -f
complete -c kcxhost -n "not __fish_seen_subcommand_from $commands" -a "$commands"
complete -c kcxhost -n "not __fish_seen_subcommand_from $commands" -a "(__kcxhost_models)"
complete -c kcxhost -s h -l help -d 'show the help'
complete -c kcxhost -s V -l version -d 'show the version'
complete -c kcxhost -l plugins -r -a "(__fish_complete_directories)" -d 'folder of the .KCX modules'
complete -c kcxhost -l ini -r -F -d 'the settings file handed to the modules'
complete -c kcxhost -l settings -x -a "(__kcxhost_models)" -d "run a model's settings command"
complete -c kcxhost -l json -d 'print JSON'
complete -c kcxhost -l color -x -a 'auto always never' -d 'colour swatches'
complete -c kcxhost -l list -d 'list the modules and the files in use'
complete -c kcxhost -s v -l verbose -d 'tell the files in use'
complete -c kcxhost -l time-limit -x -d 'seconds a module call may take'
complete -c kcxhost -n "__fish_seen_subcommand_from convert" -l to -x -a "(__kcxhost_models) RGB HEX all" -d 'the notations to write'
complete -c kcxhost -n "__fish_seen_subcommand_from convert" -l header -d 'the column names first'
complete -c kcxhost -n "__fish_seen_subcommand_from convert check" -F
complete -c kcxhost -n "__fish_seen_subcommand_from plane" -a "(__kcxhost_models)"
complete -c kcxhost -n "__fish_seen_subcommand_from plane" -l out -r -F -d 'the PNG file'
complete -c kcxhost -n "__fish_seen_subcommand_from plane" -l at -x -d 'the held numbers'
complete -c kcxhost -n "__fish_seen_subcommand_from plane" -l scale -x -d 'pixels per value'
complete -c kcxhost -n "__fish_seen_subcommand_from help" -a "convert check plane"
