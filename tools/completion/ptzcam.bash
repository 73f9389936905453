# bash completion for ptzcam: its options as its --help lists them; an
# option whose value is a PATH, FILE or TTY completes file names.
_ptzcam() {
  local cur prev words cword split
  _init_completion -s || return

  if [[ $prev == -* ]]; then
    local value
    value=$("$1" --help 2>/dev/null |
      sed -n "s/^ *\(-[a-zA-Z], \)\{0,1\}${prev//-/\\-}[ =]\([A-Z][A-Z|]*\).*/\2/p" | head -n 1)
    if [[ $value == *PATH* || $value == *FILE* || $value == *TTY* ]]; then
      _filedir
      return
    elif [[ -n $value ]]; then
      return
    fi
  fi
  $split && return

  COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
  [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
} &&
  complete -F _ptzcam ptzcam
