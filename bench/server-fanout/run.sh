#!/usr/bin/env bash
# Push frames per second from the trading server to 1, 10 and 100 loopback
# WebSocket clients (50 symbols each), beside a bare Beast echo loop measured
# in the same run. Prints both and their ratio.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD_DIR:-build}
for bin in "$BUILD/server/trading-server" "$BUILD/server/bench-server-fanout"; do
  [ -x "$bin" ] || { echo "server-fanout: $bin was not built (make build)" >&2; exit 1; }
done
"$BUILD/server/bench-server-fanout" "$BUILD/server/trading-server" "${FANOUT_SECONDS:-3}" "${FANOUT_TICK_RATE:-200}"
