# bash completion for merovane-cli: options, commands, device words, setting names and effect
# names. The packaging tests check that every command, setting and effect the tool knows is here.

_merovane_cli_settings() {
  case "$1" in
    mouse|tavik|px2201|PX-2201|1)
      echo "name program dpi.levels dpi.level dpi.0 dpi.1 dpi.2 dpi.3 dpi.4 dpi.5 report-rate
            lift-off angle-snapping pointer-speed pointer-acceleration double-click effect speed
            brightness colour colour.selected" ;;
    keyboard|quorl|px2202|PX-2202|0)
      echo "name program rollover repeat-delay repeat-speed game-mode game-mode.no-alt-tab
            game-mode.no-alt-f4 game-mode.no-shift-tab game-mode.swap-macro-keys
            game-mode.swap-wasd slot effect brightness speed colour colour.selected" ;;
    hub|brisel|px2203|PX-2203|2)
      echo "name program lighting effect speed brightness direction colour colour.selected" ;;
  esac
}

_merovane_cli_effects() {
  case "$1" in
    mouse|tavik|px2201|PX-2201|1)
      echo "off all-light breathe breathe-color colorful-cycle light-trails light-trails-color dpi
            dpi-breathe" ;;
    keyboard|quorl|px2202|PX-2202|0)
      echo "light-trails ripple all-light breathe colorful-cycle wave cross two-color-backlight
            customize rainbow-wave radar fireworks trace-highlight breathe-color radar-wave raindrop
            starry-night neonlight rainbow-radiation radar-color regional-colorful-cycle" ;;
    hub|brisel|px2203|PX-2203|2)
      echo "rainbow-wave meteor neonlight colorful-cycle breathing-color breathing two-tone-static
            static" ;;
    lightsync)
      echo "all-light breathe colorful-cycle light-trails" ;;
  esac
}

_merovane_cli_values() {
  # $1: the setting, $2: the device word (or "lightsync")
  case "$1" in
    effect) _merovane_cli_effects "$2" ;;
    lift-off) echo "auto low high" ;;
    report-rate) echo "1000 500 250 125" ;;
    rollover) echo "6-key 30-key" ;;
    colour-mode) echo "rgb single" ;;
    devices) echo "none keyboard mouse hub keyboard,mouse,hub" ;;
    lighting|pointer-acceleration|game-mode|game-mode.*) echo "on off" ;;
  esac
}

_merovane_cli() {
  # The line up to the cursor split on blanks: bash itself also splits at "=", which NAME=VALUE
  # words must not be.
  local line="${COMP_LINE:0:COMP_POINT}" parts=()
  read -ra parts <<< "$line"
  [[ -z "$line" || "$line" == *[[:blank:]] ]] && parts+=("")
  local count=${#parts[@]}
  local cur="${parts[count-1]}" prev="${parts[count-2]}"
  _merovane_cli_complete
  # Where bash completes only the part after "=", it gets only that part.
  if [[ "$cur" == *=* && "$COMP_WORDBREAKS" == *=* ]]; then
    local k
    for k in "${!COMPREPLY[@]}"; do COMPREPLY[k]="${COMPREPLY[k]#*=}"; done
  fi
}

_merovane_cli_complete() {
  local options="--json --simulate --simulate-state --simulate-stuck --hid-socket --wait
                 --config-dir --sdk-server --lock-wait --help --version"
  local devices="mouse keyboard hub"

  case "$prev" in
    --simulate-state|--config-dir)
      COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --hid-socket|--file)
      COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --simulate-stuck)
      COMPREPLY=($(compgen -W "$devices mouse,keyboard mouse,hub keyboard,hub mouse,keyboard,hub" -- "$cur")); return ;;
    --wait|--lock-wait)
      return ;;
  esac

  # The words so far without the options (and the values the options take).
  local words=() i w
  for ((i = 1; i < count - 1; i++)); do
    w="${parts[i]}"
    case "$w" in
      --simulate-state|--config-dir|--hid-socket|--simulate-stuck|--wait|--lock-wait|--file) ((i++)) ;;
      -*) ;;
      *) words+=("$w") ;;
    esac
  done

  if [[ "$cur" == -* ]]; then
    local extra=""
    [[ "${words[0]} ${words[1]}" == "firmware update" ]] && extra="--file --yes --allow-older"
    COMPREPLY=($(compgen -W "$options $extra" -- "$cur"))
    return
  fi

  local n=${#words[@]}
  if ((n == 0)); then
    COMPREPLY=($(compgen -W "list profile assign macro lightsync firmware serve" -- "$cur"))
    return
  fi
  case "${words[0]}" in
    profile)
      if ((n == 1)); then
        COMPREPLY=($(compgen -W "show select set reset import export" -- "$cur"))
      elif ((n == 2)); then
        COMPREPLY=($(compgen -W "$devices" -- "$cur"))
      elif [[ "${words[1]}" == set ]]; then
        local device="${words[2]}"
        if [[ "$cur" == *=* ]]; then
          local name="${cur%%=*}"
          COMPREPLY=($(compgen -P "$name=" -W "$(_merovane_cli_values "$name" "$device")" -- "${cur#*=}"))
        else
          local profiles=""
          ((n == 3)) && profiles="0 1 2 3 4"
          COMPREPLY=($(compgen -S = -W "$(_merovane_cli_settings "$device")" -- "$cur") $(compgen -W "$profiles" -- "$cur"))
          compopt -o nospace 2>/dev/null
        fi
      elif [[ "${words[1]}" == import || "${words[1]}" == export ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
      else
        COMPREPLY=($(compgen -W "0 1 2 3 4" -- "$cur"))
      fi ;;
    assign)
      if ((n == 1)); then
        COMPREPLY=($(compgen -W "mouse keyboard" -- "$cur"))
      elif [[ "${words[n-1]}" =~ ^[0-9]+$ && ( "${words[n-2]}" == button || "${words[n-2]}" == key ) ]]; then
        COMPREPLY=($(compgen -W "launch text hotkey fire key-fire macro Copy MouseBtnLeft DpiInc KeyDisabled" -- "$cur"))
      elif [[ "${words[n-1]}" == fire ]]; then
        COMPREPLY=($(compgen -W "left right middle" -- "$cur"))
      elif [[ "${words[n-1]}" == launch ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
      else
        COMPREPLY=($(compgen -W "button key 0 1 2 3 4" -- "$cur"))
      fi ;;
    macro)
      if ((n == 1)); then
        COMPREPLY=($(compgen -W "list show import export delete rename" -- "$cur"))
      elif [[ "${words[1]}" == import || "${words[1]}" == export ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
      fi ;;
    lightsync)
      if ((n == 1)); then
        COMPREPLY=($(compgen -W "show set apply" -- "$cur"))
      elif [[ "${words[1]}" == set ]]; then
        if [[ "$cur" == *=* ]]; then
          local name="${cur%%=*}"
          COMPREPLY=($(compgen -P "$name=" -W "$(_merovane_cli_values "$name" lightsync)" -- "${cur#*=}"))
        else
          COMPREPLY=($(compgen -S = -W "effect colour-mode brightness speed devices colour palette.0 palette.1
                                         palette.2 palette.3 palette.4 palette.5 palette.6 palette.7 palette.8" -- "$cur"))
          compopt -o nospace 2>/dev/null
        fi
      fi ;;
    firmware)
      if ((n == 1)); then
        COMPREPLY=($(compgen -W "check update" -- "$cur"))
      elif [[ "${words[1]}" == update && n -eq 2 ]]; then
        COMPREPLY=($(compgen -W "$devices" -- "$cur"))
      fi ;;
  esac
}

complete -F _merovane_cli merovane-cli
