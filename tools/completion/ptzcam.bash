# bash completion for ptzcam: its options as its --help lists them, the
# words --time, --json and --color take, file names where a path goes, and
# nothing where a number goes.
_ptzcam() {
  local cur prev words cword split
  _init_completion -s || return

  case $prev in
    -t | --time)
      COMPREPLY=($(compgen -W 'start delta wall' -- "$cur"))
      return
      ;;
    -j | --json)
      # As --color: "--json=full", never "--json full".
      if $split; then
        COMPREPLY=($(compgen -W 'changes full' -- "$cur"))
        return
      fi
      ;;
    --color | --colour)
      # Its value only ever follows '=': "--color never" is no value.
      if $split; then
        COMPREPLY=($(compgen -W 'auto always never' -- "$cur"))
        return
      fi
      ;;
    -d | --device)
      # Serial lines live in /dev.
      COMPREPLY=($(compgen -f -- "${cur:-/dev/tty}"))
      return
      ;;
    -l | --link | -i | --input | -r | --record | -R | --replay)
      _filedir
      return
      ;;
    -b | --baud | -a | --address | -S | --speed-up)
      return
      ;;
  esac
  $split && return

  COMPREPLY=($(compgen -W '$(LC_ALL=C "$1" --help 2>&1 | _parse_help -)' -- "$cur"))
  [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
} &&
  complete -F _ptzcam ptzcam
