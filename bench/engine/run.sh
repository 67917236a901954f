#!/usr/bin/env bash
# Trading engine throughput, as ratios to the raw tick generation rate of the
# same run. Needs a build (make build); pass a tick count to change the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${BUILD_DIR:-build}/server/engine_bench
if [ ! -x "$bin" ]; then
  echo "bench/engine: $bin is missing; run make build first" >&2
  exit 1
fi
"$bin" "${1:-20000}"
