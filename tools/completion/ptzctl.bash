# bash completion for ptzctl: options, the values they take, command names
# and the words a command takes (as ptzctl itself lists them in --help:
# "aux N on|off" offers on and off after the number, and nothing where a
# number goes).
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
    -a | --address | -s | --speed | -b | --baud | -w | --reply-wait | --rs485-delays)
      return
      ;;
  esac
  $split && return

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '$(LC_ALL=C "$1" --help 2>&1 | _parse_help -)' -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    return
  fi

  # Each command with the words it takes: "aux N on|off".
  local -A takes=()
  local name rest
  while read -r name rest; do
    takes[$name]=$rest
  done < <("$1" --help 2>/dev/null |
    sed -n '/^commands:/,/^$/s/^  \([a-z][a-z-]*\( [^ ]\{1,\}\)*\)  .*/\1/p')

  # Walk the words before this one: the options, then commands and their
  # words, to find what this word is.
  local i=1 wanted=""
  while ((i < cword)); do
    local word=${words[i]}
    if [[ $word == -* ]]; then
      case $word in
        -p | --port | -a | --address | -s | --speed | -f | --script | -m | --module | -b | \
          --baud | -w | --reply-wait | --rs485-delays)
          ((i++))
          ;;
      esac
      ((i++))
      continue
    fi
    local -a slots=(${takes[$word]-})
    if ((cword <= i + ${#slots[@]})); then
      wanted=${slots[cword - i - 1]}
      break
    fi
    ((i += 1 + ${#slots[@]}))
  done

  if [[ $wanted == *"|"* ]]; then
    COMPREPLY=($(compgen -W "${wanted//|/ }" -- "$cur"))
  elif [[ -z $wanted ]]; then
    COMPREPLY=($(compgen -W "${!takes[*]}" -- "$cur"))
  fi
} &&
  complete -F _ptzctl ptzctl
