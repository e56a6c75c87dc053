# bash completion for kcxhost: its commands, options and their values, and
# the names of the models it loads (asked of kcxhost --list itself, with the
# --plugins and --ini of the line being completed).

_kcxhost_models() {
  local -a args=()
  local i
  for ((i = 1; i < ${#COMP_WORDS[@]} - 1; i++)); do
    case ${COMP_WORDS[i]} in
      --plugins | --ini) args+=("${COMP_WORDS[i]}" "${COMP_WORDS[i + 1]}") ;;
    esac
  done
  # The table's MODEL column, up to the blank line before the files in use.
  "${COMP_WORDS[0]}" "${args[@]}" --list 2>/dev/null |
    awk 'NR == 1 { next } NF == 0 { exit } { print $2 }'
}

# The model names that start as `cur` does, in any letter case, as kcxhost
# reads them.
_kcxhost_matching_models() {
  local model
  for model in $(_kcxhost_models); do
    [[ ${model,,} == "${1,,}"* ]] && printf '%s\n' "$model"
  done
}

_kcxhost() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="convert check plane help"
  local options="--help --version --plugins --ini --settings --json --color --list --verbose
    --time-limit"
  COMPREPLY=()
  case $prev in
    --plugins)
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return ;;
    --ini | --out)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return ;;
    --color)
      mapfile -t COMPREPLY < <(compgen -W "auto always never" -- "$cur")
      return ;;
    --settings | plane)
      mapfile -t COMPREPLY < <(_kcxhost_matching_models "$cur")
      return ;;
    --to)
      mapfile -t COMPREPLY < <(compgen -W "RGB HEX all" -- "$cur"; _kcxhost_matching_models "$cur")
      return ;;
    --time-limit | --at | --scale)
      return ;;
    help)
      mapfile -t COMPREPLY < <(compgen -W "convert check plane" -- "$cur")
      return ;;
  esac
  # The command given so far, if any.
  local command="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      convert | check | plane | help)
        command=${COMP_WORDS[i]}
        break ;;
    esac
  done
  case $command in
    convert)
      if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--to --header --json --help" -- "$cur")
      else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      fi ;;
    check)
      if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--time-limit --help" -- "$cur")
      else
        mapfile -t COMPREPLY < <(compgen -f -X '!*.[Kk][Cc][Xx]' -- "$cur")
      fi ;;
    plane)
      mapfile -t COMPREPLY < <(compgen -W "--out --at --scale --help" -- "$cur") ;;
    help) ;;
    *)
      if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
      else
        # A command, or a model's name to type its value after.
        mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur"; _kcxhost_matching_models "$cur")
      fi ;;
  esac
}

complete -F _kcxhost kcxhost
