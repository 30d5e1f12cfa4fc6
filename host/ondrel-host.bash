# bash completion for ondrel-host (needs bash-completion). Installed as
# <prefix>/share/bash-completion/completions/ondrel-host, where bash-completion loads it when
# ondrel-host is first completed.
#
# What it knows is the lists below: an option of `ondrel-host --help` belongs in the list of its
# section, and in the value list when it takes a value (tests/commandline checks that every
# option of --help is offered).

_ondrel_host_commands='notify prefs session serve config'
# "Options" of --help: every command but config takes them.
_ondrel_host_global_options='--library --applet-dir --terminal --verbose -? --help -v --version'
# "Notify options"
_ondrel_host_notify_options='-T --title -m --message -u --urgency -t --expire-time
  -a --app-name -i --icon -c --category -h --hint -e --transient -r --replace-id -p --print-id
  -A --action -w --wait --report --markup --on-click -x --context -l --localize --value
  --timeout --no-service'
# "Preference options"
_ondrel_host_prefs_options='--global --encrypted'
# Options whose value is the next word.
_ondrel_host_value_options='--idle-exit --library --applet-dir -T --title -m --message -u --urgency
  -t --expire-time -a --app-name -i --icon -c --category -h --hint -r --replace-id -A --action
  --on-click -x --context --value --timeout'
_ondrel_host_icons='info warning error app'
_ondrel_host_urgencies='low normal critical'
# Preferences the extension reads, and their values.
_ondrel_host_preference_keys='showNotifications'
_ondrel_host_preference_values='true false on off yes no'

_ondrel_host() {
  local cur prev words cword split
  _init_completion -s || return

  case $prev in
    --library)
      _filedir
      return
      ;;
    --applet-dir)
      _filedir -d
      return
      ;;
    -i | --icon)
      # The icon types, and image files (a name or a path).
      _filedir
      COMPREPLY+=($(compgen -W "$_ondrel_host_icons" -- "$cur"))
      return
      ;;
    -u | --urgency)
      COMPREPLY=($(compgen -W "$_ondrel_host_urgencies" -- "$cur"))
      return
      ;;
  esac
  if [[ " "$_ondrel_host_value_options" " == *[[:space:]]"$prev"[[:space:]]* ]]; then
    return # free text
  fi
  $split && return

  # The command and its arguments: the words that are neither options nor their values.
  local i word command='' args=()
  for ((i = 1; i < cword; i++)); do
    word=${words[i]}
    if [[ $word == -* ]]; then
      if [[ $word != *=* && " "$_ondrel_host_value_options" " == *[[:space:]]"$word"[[:space:]]* ]]; then
        ((i++))
      fi
    elif [[ -z $command ]]; then
      command=$word
    else
      args+=("$word")
    fi
  done

  local options=$_ondrel_host_global_options candidates=''
  case $command in
    '')
      candidates=$_ondrel_host_commands
      ((cword == 1)) || candidates=${candidates/config/} # config comes first or not at all
      ;;
    notify)
      options="$_ondrel_host_notify_options $options"
      candidates=$options
      ;;
    prefs)
      options="$_ondrel_host_prefs_options $options"
      case ${#args[@]} in
        0) candidates='get set check' ;;
        1) [[ ${args[0]} == [gs]et ]] && candidates=$_ondrel_host_preference_keys ;;
        2) [[ ${args[0]} == set ]] && candidates=$_ondrel_host_preference_values ;;
      esac
      ;;
    config)
      options=''
      ((${#args[@]} == 0)) && candidates='redirect'
      ;;
    session) ;;
    serve)
      options="--idle-exit $options"
      ;;
    *)
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  else
    COMPREPLY=($(compgen -W "$candidates" -- "$cur"))
  fi
} &&
  complete -F _ondrel_host ondrel-host
