#!/usr/bin/env bash
# Runs a command beside (or inside) a Flatpak-like sandbox on a private desktop of its own:
#
#   scripts/with-sandbox.sh [--app-id ID] [--own NAME]... [--inside] COMMAND [ARGS...]
#
# The desktop: an X display (the caller's DISPLAY, or a private Xvfb when there is none), a
# private session bus that activates nothing, dunst on it, and the notification portal started
# by hand: xdg-permission-store, xdg-desktop-portal-gtk and xdg-desktop-portal (each with -r,
# XDG_CURRENT_DESKTOP=gnome, and a private XDG_DATA_HOME, so the permission store is the run's
# own). The sandbox: bubblewrap with a /.flatpak-info file ([Application] name=ID, default
# org.example.App), process and network namespaces of its own (no abstract sockets, so neither
# the private bus nor any other is reachable that way; X through /tmp/.X11-unix), /run and the
# private bus's folder hidden, the rest of the machine's files as they are; its session bus
# is xdg-dbus-proxy --filter --talk=org.freedesktop.portal.*, itself run in bubblewrap with the
# same file, which is how the portal tells the app by its id. Each --own NAME lets the sandbox
# own NAME too (and talk to it), as a Flatpak manifest's --own-name=NAME does.
#
# COMMAND runs outside the sandbox (with --inside: inside it), with:
#   DBUS_SESSION_BUS_ADDRESS  the private bus (dunstctl, gdbus and dbus-send reach dunst and the
#                             portals); inside the sandbox: the proxy
#   DISPLAY, XAUTHORITY       the X display
#   ONDREL_SANDBOX_ENTER      a program: "$ONDREL_SANDBOX_ENTER" CMD [ARGS...] runs CMD inside the
#                             sandbox, with the caller's environment but for the buses (its exit
#                             status is CMD's); call it as often as needed, one proxy serves all
#   ONDREL_SANDBOX_APP_ID     the app id
#   ONDREL_SANDBOX_SHOWN      a file with one line per notification dunst shows: app name,
#                             summary, body, desktop entry, dunst's id (tab-separated)
# and the script's exit status is COMMAND's (2 for bad usage, 1 when the set-up fails). The
# set-up takes about half a second. Everything started is ended by its process id, and the run's
# folder removed, when the script leaves.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

app_id=org.example.App
inside=0
owned=()
while [ $# -gt 0 ]; do
  case "$1" in
    --app-id) app_id="$2"; shift 2 ;;
    --own) owned+=("$2"); shift 2 ;;
    --inside) inside=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: $0 [--app-id ID] [--own NAME]... [--inside] COMMAND [ARGS...]" >&2
  exit 2
fi
case "$app_id" in
  *[!A-Za-z0-9_.-]* | "" | .* | *..*)
    echo "with-sandbox: not an application id: $app_id" >&2
    exit 2 ;;
esac
proxy_rules=('--talk=org.freedesktop.portal.*')
for name in ${owned[@]+"${owned[@]}"}; do
  case "$name" in
    *[!A-Za-z0-9_.-]* | "" | .* | *..*)
      echo "with-sandbox: not a bus name: $name" >&2
      exit 2 ;;
  esac
  proxy_rules+=("--own=$name")
done
for program in bwrap xdg-dbus-proxy dbus-daemon dunst /usr/libexec/xdg-desktop-portal \
  /usr/libexec/xdg-desktop-portal-gtk /usr/libexec/xdg-permission-store; do
  if ! command -v "$program" >/dev/null; then
    echo "with-sandbox: $program is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

if [ -z "${DISPLAY:-}" ]; then
  options=(--app-id "$app_id")
  for name in ${owned[@]+"${owned[@]}"}; do
    options+=(--own "$name")
  done
  [ "$inside" = 1 ] && options+=(--inside)
  export NO_AT_BRIDGE=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "${options[@]}" "$@"
fi

runtime="$(mktemp -d)"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p "$runtime/bus" "$runtime/app" "$runtime/data" "$runtime/config" "$runtime/xdg"
chmod 0700 "$runtime/xdg"

# The private bus: a session bus on a socket in the run's folder, activating nothing.
cat >"$runtime/bus.conf" <<EOF
<busconfig>
  <type>session</type>
  <listen>unix:path=$runtime/bus/socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file="$runtime/bus.conf" --nofork >/dev/null 2>"$runtime/bus.log" &
pids+=($!)
bus="unix:path=$runtime/bus/socket"

# Waits until the bus name $1 has an owner, or fails after 10 s.
wait_for_name() {
  local _
  for _ in $(seq 1 200); do
    if dbus-send --bus="$bus" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'; then
      return 0
    fi
    sleep 0.05
  done
  echo "with-sandbox: $1 did not appear on the private bus" >&2
  return 1
}
wait_for_file() {
  local _
  for _ in $(seq 1 200); do
    [ -e "$1" ] && return 0
    sleep 0.05
  done
  echo "with-sandbox: $1 did not appear" >&2
  return 1
}
wait_for_file "$runtime/bus/socket"

# What the desktop side runs with: the private bus, data and configuration folders of its own.
desktop_env=(env -u DBUS_SYSTEM_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS="$bus"
  XDG_RUNTIME_DIR="$runtime/xdg" XDG_DATA_HOME="$runtime/data" XDG_CONFIG_HOME="$runtime/config"
  XDG_CURRENT_DESKTOP=gnome NO_AT_BRIDGE=1 GTK_USE_PORTAL=0)

# dunst, with the test settings and a script that writes down every notification it shows.
shown="$runtime/shown"
: >"$shown"
cat >"$runtime/log-shown.sh" <<'EOF'
#!/bin/sh
printf '%s\t%s\t%s\t%s\t%s\n' "$DUNST_APP_NAME" "$DUNST_SUMMARY" "$DUNST_BODY" \
  "$DUNST_DESKTOP_ENTRY" "$DUNST_ID" >>"$ONDREL_SANDBOX_SHOWN"
EOF
chmod 0755 "$runtime/log-shown.sh"
{
  cat "$here/dunstrc.test"
  printf '[log-shown]\n    appname = "*"\n    script = %s\n' "$runtime/log-shown.sh"
} >"$runtime/dunstrc"
"${desktop_env[@]}" ONDREL_SANDBOX_SHOWN="$shown" dunst -config "$runtime/dunstrc" \
  >"$runtime/dunst.log" 2>&1 &
pids+=($!)
wait_for_name org.freedesktop.Notifications

"${desktop_env[@]}" /usr/libexec/xdg-permission-store -r >"$runtime/permission-store.log" 2>&1 &
pids+=($!)
wait_for_name org.freedesktop.impl.portal.PermissionStore
"${desktop_env[@]}" /usr/libexec/xdg-desktop-portal-gtk -r >"$runtime/portal-gtk.log" 2>&1 &
pids+=($!)
wait_for_name org.freedesktop.impl.portal.desktop.gtk
"${desktop_env[@]}" /usr/libexec/xdg-desktop-portal -r >"$runtime/portal.log" 2>&1 &
pids+=($!)
wait_for_name org.freedesktop.portal.Desktop

# The sandbox's file system: the machine's, on a root of its own (so /.flatpak-info exists only
# in there), with /proc, /dev and /run of its own and the run's folder hidden but for the proxy's
# socket.
printf '[Application]\nname=%s\n' "$app_id" >"$runtime/flatpak-info"
sandbox=(bwrap --die-with-parent --unshare-pid --unshare-net)
for entry in /* /.[!.]*; do
  [ -e "$entry" ] || [ -L "$entry" ] || continue
  case "$entry" in
    /proc | /dev | /run | /tmp | /sys) continue ;;
  esac
  if [ -L "$entry" ]; then
    sandbox+=(--symlink "$(readlink "$entry")" "$entry")
  elif [ -d "$entry" ]; then
    sandbox+=(--bind "$entry" "$entry")
  else
    sandbox+=(--ro-bind "$entry" "$entry")
  fi
done
sandbox+=(--proc /proc --dev-bind /dev /dev --ro-bind /sys /sys --tmpfs /run --bind /tmp /tmp
  --tmpfs "$runtime" --bind "$runtime/app" "$runtime/app"
  --ro-bind "$runtime/flatpak-info" /.flatpak-info)

# The app's bus: the filtering proxy, in a sandbox with the same file.
proxy_socket="$runtime/app/bus"
"${sandbox[@]}" --bind "$runtime/bus" "$runtime/bus" -- \
  xdg-dbus-proxy "$bus" "$proxy_socket" --filter "${proxy_rules[@]}" \
  >"$runtime/proxy.log" 2>&1 &
pids+=($!)
wait_for_file "$proxy_socket"

enter="$runtime/enter"
{
  echo '#!/bin/bash'
  printf 'exec'
  printf ' %q' "${sandbox[@]}" --unsetenv DBUS_SYSTEM_BUS_ADDRESS \
    --setenv DBUS_SESSION_BUS_ADDRESS "unix:path=$proxy_socket" --
  printf ' "$@"\n'
} >"$enter"
chmod 0755 "$enter"

export DBUS_SESSION_BUS_ADDRESS="$bus" ONDREL_SANDBOX_ENTER="$enter" \
  ONDREL_SANDBOX_APP_ID="$app_id" ONDREL_SANDBOX_SHOWN="$shown"
status=0
if [ "$inside" = 1 ]; then
  "$enter" "$@" || status=$?
else
  "$@" || status=$?
fi
exit "$status"
