# bash completion for relief, the Relief filter's command-line tool: its options, the values
# of --direction and --format, folders where a folder is wanted, files elsewhere.
# Installed as /usr/share/bash-completion/completions/relief, which bash-completion loads the
# first time relief is completed.

_relief() {
  # shellcheck disable=SC2034 # _init_completion sets them all
  local cur prev words cword split
  # -s: --name=value is split, so a value after '=' completes as one after a space.
  _init_completion -s || return

  case $prev in
    --direction)
      mapfile -t COMPREPLY < <(compgen -W 'ul-lr lr-ul' -- "$cur")
      return
      ;;
    --format)
      mapfile -t COMPREPLY < <(compgen -W 'png jpg tif webp avif jxl bmp tga ppm' -- "$cur")
      return
      ;;
    --settings-dir | --output-dir | -o)
      _filedir -d
      return
      ;;
    --plugin)
      _filedir '@(so|dll)'
      return
      ;;
    --files-from)
      _filedir
      return
      ;;
    --quality | --jobs | -j | --threads | --suffix)
      # A number, or a text: nothing to offer.
      return
      ;;
  esac
  $split && return

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '--direction= --gray --grey --color --colour
      --settings-dir= --plugin= --quality= --no-auto-orient --strip --force --skip-existing
      --dry-run --output-dir= -o --suffix= --files-from= --null -0 --format= --recursive -r
      --parents --jobs= -j --threads= --quiet -q --verbose -v --options --help -h
      --version -V' -- "$cur")
    # An option that takes a value waits for it right after its '='.
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    return
  fi
  _filedir
} && complete -F _relief relief
