# bash completion for ptzcam: its options as its --help lists them, the
# words --time and --color take, file names where a path goes, and nothing
# where a number goes.
_ptzcam() {
  local cur prev words cword split
  _init_completion -s || return

  case $prev in
    -t | --time)
      COMPREPLY=($(compgen -W 'start delta wall' -- "$cur"))
      return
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

  COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
  [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
} &&
  complete -F _ptzcam ptzcam
