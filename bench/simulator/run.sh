#!/usr/bin/env bash
# A 30-day M5 backtest beside the raw candle generation of the same period,
# then the same backtest run from the product build in headless Chromium
# beside the server's own playback time. Needs a build (make build); pass a
# round count for the first, SIM_ROUNDS for the second.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${BUILD_DIR:-build}/server/simulator_bench
if [ ! -x "$bin" ]; then
  echo "bench/simulator: $bin is missing; run make build first" >&2
  exit 1
fi
"$bin" "${1:-5}"
cd bench/simulator
source ../support/check.sh bench/simulator
node run.mjs
