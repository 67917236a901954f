#!/usr/bin/env bash
# Starts the local trading server on localhost:8080 and opens the terminal
# against it; closing the window stops the server.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
SERVER=$BUILD/server/trading-server
HOST=$BUILD/host/divudud-erodaz

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "make run: no display found (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  echo "Run it on a desktop session, or under a virtual display: xvfb-run -a make run" >&2
  exit 2
fi
for bin in "$SERVER" "$HOST"; do
  [ -x "$bin" ] || { echo "make run: $bin was not built" >&2; exit 1; }
done

mkdir -p "$BUILD/run"

# The update the local server publishes: this build's host as 1.5.3, packed and
# signed with the build's development key. With UPDATE_DEMO=1 the version check
# names it too, so the window offers it.
updates=$BUILD/run/updates
version=1.5.3
scripts/publish-dev-update.sh "$HOST" "$BUILD/dev-update-key" "$updates" "$version" http://localhost:8080

"$SERVER" --port 8080 --db "$BUILD/run/demo.sqlite" --update-manifest "$updates/latest.json" \
  --update-files "$updates" ${UPDATE_DEMO:+--published-version $version} &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true' EXIT

# Wait for the server to answer before the window asks it anything.
for _ in $(seq 1 50); do
  if (exec 3<>/dev/tcp/127.0.0.1/8080) 2>/dev/null; then break; fi
  kill -0 "$server_pid" 2>/dev/null || { echo "make run: the trading server did not start" >&2; exit 1; }
  sleep 0.1
done

"$HOST"
