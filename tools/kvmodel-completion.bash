# Bash completion of kvmodel: subcommands, their options (read from the
# command's own help, so they never go stale) and file names.
_kvmodel() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local subcommands="demo new add rename describe rm ls find import check jt shell dump load diff serve push pull watch help"
  if [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W "$subcommands --help --version --quiet" -- "$cur"))
    return
  fi
  local sub=${COMP_WORDS[1]}
  if [[ $sub == help ]]; then
    [[ $COMP_CWORD -eq 2 ]] && COMPREPLY=($(compgen -W "$subcommands" -- "$cur"))
    return
  fi
  case $prev in
    --in|--type|--description|--prefix|--glob) return ;;  # a key, a type, a text: nothing to offer
  esac
  if [[ $cur == -* ]]; then
    local options
    options=$("${COMP_WORDS[0]}" "$sub" --help 2>/dev/null | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,')
    COMPREPLY=($(compgen -W "$options --quiet" -- "$cur"))
    return
  fi
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _kvmodel kvmodel
