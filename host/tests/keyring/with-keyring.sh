#!/bin/sh
# with-keyring.sh unlocked|none COMMAND...: runs COMMAND on a private session
# bus with a throw-away home. "unlocked": gnome-keyring runs with an unlocked
# login keyring; "none": the Secret Service is only bus-activatable and has no
# keyring yet (nobody is there to answer a prompt).
set -eu
mode=$1; shift
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" XDG_CACHE_HOME="$home/cache"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$XDG_CACHE_HOME"
chmod 0700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
rc=0
dbus-run-session -- sh -c '
  mode=$1; shift
  if [ "$mode" = unlocked ]; then
    printf "%s" test-keyring | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  fi
  exec "$@"
' sh "$mode" "$@" || rc=$?
exit $rc
