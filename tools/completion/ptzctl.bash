# bash completion for ptzctl: options, the values they take, and command
# names (as ptzctl itself lists them in --help).
_ptzctl() {
  local cur prev words cword split
  _init_completion -s || return

  case $prev in
    -p | --port)
      # Serial lines live in /dev.
      COMPREPLY=($(compgen -f -- "${cur:-/dev/tty}"))
      return
      ;;
    -f | --script | -m | --module)
      _filedir
      return
      ;;
    -a | --address | -s | --speed)
      return
      ;;
  esac
  $split && return

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    return
  fi
  if [[ $prev == on || $prev == off ]] || [[ ${words[cword - 2]-} == aux ]]; then
    COMPREPLY=($(compgen -W 'on off' -- "$cur"))
    [[ ${words[cword - 2]-} == aux ]] && return
  fi
  local commands
  commands=$("$1" --help 2>/dev/null | sed -n '/^commands:/,/^$/s/^  \([a-z][a-z-]*\).*/\1/p')
  COMPREPLY+=($(compgen -W "$commands" -- "$cur"))
} &&
  complete -F _ptzctl ptzctl
