# bash completion for kavpack
_kavpack() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion -n = || return
  else
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  fi
  local commands="create list test extract"
  if [ "$cword" -eq 1 ]; then
    mapfile -t COMPREPLY < <(compgen -W "$commands --help --version --man" -- "$cur")
    return
  fi
  local command=${words[1]}
  case $prev in
    -o|--output|--comment|--password-file)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur"); compopt -o filenames 2>/dev/null; return ;;
    -C|--directory)
      mapfile -t COMPREPLY < <(compgen -d -- "$cur"); compopt -o filenames 2>/dev/null; return ;;
    --sfx)
      mapfile -t COMPREPLY < <(compgen -W "posix win32 win64" -- "$cur")
      mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$cur")
      compopt -o filenames 2>/dev/null; return ;;
    --filter)
      mapfile -t COMPREPLY < <(compgen -W "x86 delta: rgb: audio:" -- "$cur"); compopt -o nospace 2>/dev/null; return ;;
    --crypt-version)
      mapfile -t COMPREPLY < <(compgen -W "29 36" -- "$cur"); return ;;
    --volume-size|-j|--jobs)
      return ;;
  esac
  local options
  case $command in
    create|c)
      options="-o --output -C --directory -m0 -m1 -m2 -m3 -m4 -m5 -j --jobs --solid --ppmd --filter --sfx
               --comment -p --password-prompt --password-file --encrypt-headers --crypt-version
               --volume-size --old-naming --times --packed-names --reproducible -v --verbose -q --quiet --help" ;;
    list|l)
      options="-p --password-prompt --password-file --help" ;;
    test|t)
      options="-p --password-prompt --password-file -v --verbose --help" ;;
    extract|x)
      options="-C --directory --overwrite -p --password-prompt --password-file -v --verbose --help" ;;
    *) return ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    compopt -o filenames 2>/dev/null
  fi
}
complete -F _kavpack kavpack
