#!/usr/bin/env bash
# Push frames per second from the trading server to 1, 10 and 100 loopback
# WebSocket clients (50 symbols each, FANOUT_TICK_RATE ticks/s of each offered), beside
# a bare push loop over as many sockets (pre-framed frames, as many per write as
# the server batches) and the server as it was before
# its hardening (built from git, BASELINE_REV), all in the same run.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD_DIR:-build}
for bin in "$BUILD/server/trading-server" "$BUILD/server/bench-server-fanout"; do
  [ -x "$bin" ] || { echo "server-fanout: $bin was not built (make build)" >&2; exit 1; }
done
rev=${BASELINE_REV:-e9b1a34^}
extra=()
if base=$(bench/support/baseline-server.sh "$rev" trading-server); then
  extra=("before hardening ($rev)=$base/trading-server")
else
  echo "server-fanout: no earlier server to compare with (see above)" >&2
fi
"$BUILD/server/bench-server-fanout" "$BUILD/server/trading-server" "${FANOUT_SECONDS:-3}" "${FANOUT_TICK_RATE:-2000}" "${extra[@]}"
