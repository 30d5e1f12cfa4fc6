#!/usr/bin/env bash
# notify-fair.sh BEFORE AFTER [ROUNDS]: one notification as a whole process, the builds BEFORE
# and AFTER (build folders, each with bin/ondrel-host) beside notify-send, on a private bus and
# dunst of the script's own; run under scripts/with-desktop.sh (for its X display).
#
# Fair order: in every round the sides run in turn, the first one moving on by one each round;
# dunst's screen is cleared before every run; every side meets the same state (dunst running,
# the same preferences database, created before the first round).
#   service    through a running `serve` of the build (started and warmed before its runs, ended
#              after them; one side's service at a time, as both want the name)
#   first      the first call, which the bus answers by starting the build's service (an
#              activation file names bin/ondrel-host through a link switched to the side's
#              build; the service is ended after each run)
#   fallback   no service installed (the bus has no activation file): the failed call, then the
#              host in the program's own process; and `--no-service`
# Prints the median of each side and its ratio to notify-send's median of the same phase.
set -euo pipefail
before="$(cd "$1" && pwd)" after="$(cd "$2" && pwd)" rounds="${3:-40}"
here="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work"
mkdir -p "$work/services" "$XDG_CONFIG_HOME"
bus_pid="" dunst_pid=""
cleanup() {
  stop_service
  kill $dunst_pid $bus_pid 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
title=("Build finished" "3 of 7 tests passed")

start_bus() {  # $1: with the activation file or not
  kill $dunst_pid $bus_pid 2>/dev/null || true
  wait 2>/dev/null || true
  local dirs=""
  [ "$1" = activation ] && dirs="<servicedir>$work/services</servicedir>"
  cat >"$work/bus.conf" <<CONF
<busconfig><type>session</type><listen>unix:tmpdir=$work</listen>$dirs
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
CONF
  exec {address_fd}< <(dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=1 2>/dev/null & echo "pid $!"; wait)
  read -r _ bus_pid <&$address_fd
  read -r DBUS_SESSION_BUS_ADDRESS <&$address_fd
  export DBUS_SESSION_BUS_ADDRESS
  dunst -config "$here/scripts/dunstrc.test" >/dev/null 2>&1 &
  dunst_pid=$!
  until owned org.freedesktop.Notifications; do sleep 0.02; done
}
owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}
service_pid() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.ondrel.Host 2>/dev/null |
    awk '/uint32/ {print $2}'
}
stop_service() {
  local pid
  pid="$(service_pid || true)"
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  while kill -0 "$pid" 2>/dev/null; do sleep 0.005; done
  while owned org.ondrel.Host; do sleep 0.005; done
}
declare -A times
timed() {  # name command...: one run on a cleared screen
  dunstctl close-all
  local start=$EPOCHREALTIME
  "${@:2}" >/dev/null 2>&1 || true
  local end=$EPOCHREALTIME
  times[$1]+="$(( (${end/./} - ${start/./}) )) "
}
median() {
  tr ' ' '\n' <<<"${times[$1]}" | grep . | sort -n |
    awk '{a[NR]=$1} END {printf "%.2f", (NR % 2 ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2) / 1000}'
}
report() {  # phase sides...: the last side is notify-send
  local base
  base="$(median "${@: -1}")"
  for side in "${@:2}"; do
    printf '%-9s %-22s %7s ms  %s\n' "$1" "$side" "$(median "$side")" \
      "$(awk -v a="$(median "$side")" -v b="$base" 'BEGIN {printf "%.2f", a / b}')"
  done
}
rotated() {  # round sides...: the sides, starting at round modulo their number
  local n=$(($# - 1)) r=$1
  shift
  for i in $(seq 0 $((n - 1))); do
    local k=$(((r + i) % n + 1))
    echo "${!k}"
  done
}
notify_send() { /usr/bin/notify-send "${title[@]}"; }

start_bus plain
"$before/bin/ondrel-host" notify --no-service "${title[@]}" >/dev/null 2>&1  # the database
# Through a running service.
for r in $(seq "$rounds"); do
  for side in $(rotated "$r" before after); do
    dir=before
    [ "$side" = after ] && dir="$after" || dir="$before"
    "$dir/bin/ondrel-host" serve --idle-exit 0 >/dev/null 2>&1 &
    until owned org.ondrel.Host; do sleep 0.005; done
    "$dir/bin/ondrel-host" notify warm-up >/dev/null 2>&1
    for who in $(rotated "$r" "$side" notify-send); do
      if [ "$who" = notify-send ]; then timed "send-$side" notify_send
      else timed "service-$side" "$dir/bin/ondrel-host" notify "${title[@]}"; fi
    done
    stop_service
  done
done
# No service installed, and --no-service.
for r in $(seq "$rounds"); do
  for side in $(rotated "$r" fallback-before fallback-after no-service-before no-service-after send-fallback); do
    case "$side" in
      fallback-before) timed "$side" "$before/bin/ondrel-host" notify "${title[@]}" ;;
      fallback-after) timed "$side" "$after/bin/ondrel-host" notify "${title[@]}" ;;
      no-service-before) timed "$side" "$before/bin/ondrel-host" notify --no-service "${title[@]}" ;;
      no-service-after) timed "$side" "$after/bin/ondrel-host" notify --no-service "${title[@]}" ;;
      send-fallback) timed "$side" notify_send ;;
    esac
  done
done
# The first call, which starts the service.
start_bus activation
printf '[D-BUS Service]\nName=org.ondrel.Host\nExec=%s/current/bin/ondrel-host serve\n' "$work" \
  >"$work/services/org.ondrel.Host.service"
for r in $(seq "$rounds"); do
  for side in $(rotated "$r" first-before first-after send-first); do
    case "$side" in
      first-before) ln -sfn "$before" "$work/current"
        timed "$side" "$before/bin/ondrel-host" notify "${title[@]}"; stop_service ;;
      first-after) ln -sfn "$after" "$work/current"
        timed "$side" "$after/bin/ondrel-host" notify "${title[@]}"; stop_service ;;
      send-first) timed "$side" notify_send ;;
    esac
  done
done
echo "phase     side                   median  ratio to notify-send ($rounds rounds)"
report service service-before send-before
report service service-after send-after
report fallback fallback-before fallback-after no-service-before no-service-after send-fallback
report first first-before first-after send-first
