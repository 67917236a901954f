#!/usr/bin/env bash
# Trading engine throughput, as ratios to the raw tick generation rate of the
# same run, and then the engine as it was before the server's hardening
# (built from git, BASELINE_REV) on the same ticks. Needs a build (make
# build); pass a feed span in ms to change the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${BUILD_DIR:-build}/server/engine_bench
if [ ! -x "$bin" ]; then
  echo "bench/engine: $bin is missing; run make build first" >&2
  exit 1
fi
rev=${BASELINE_REV:-e9b1a34^}
"$bin" "${1:-20000}" | tee /tmp/engine-bench-now.$$
if base=$(bench/support/baseline-server.sh "$rev" engine_bench); then
  echo "--- before hardening ($rev), same run:"
  "$base/engine_bench" "${1:-20000}" | tee /tmp/engine-bench-base.$$
  # Each figure over its own run's raw feed rate, so load that moves between the runs cancels out.
  ratio() { awk -v k="$1" '$0 ~ k {for (i = 1; i <= NF; i++) if ($i == "baseline") print $(i + 1)}' "$2" | head -1; }
  for k in "orders through matching" "ticks through SL/TP"; do
    now=$(ratio "$k" /tmp/engine-bench-now.$$) base_r=$(ratio "$k" /tmp/engine-bench-base.$$)
    awk -v k="$k" -v a="$now" -v b="$base_r" 'BEGIN { if (b > 0) printf "%s: this build / before hardening %.2f\n", k, a / b }'
  done
fi
rm -f /tmp/engine-bench-now.$$ /tmp/engine-bench-base.$$
