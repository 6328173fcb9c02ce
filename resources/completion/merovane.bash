# bash completion for merovane, the tray program: its start words and options.
_merovane() {
  local cur="${COMP_WORDS[COMP_CWORD]}" prev="${COMP_WORDS[COMP_CWORD-1]}"
  case "$prev" in
    --config-dir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --hid-socket|--screenshot) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --simulate-stuck) COMPREPLY=($(compgen -W "mouse keyboard hub mouse,keyboard,hub" -- "$cur")); return ;;
  esac
  COMPREPLY=($(compgen -W "Hide Demo Beta Destroy DestroyDelete --simulate --simulate-stuck --hid-socket
                          --config-dir --sdk-server --screenshot --help --version" -- "$cur"))
}
complete -F _merovane merovane
