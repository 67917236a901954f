#!/usr/bin/env bash
# Frame work and tick cost of a 20,000-candle chart with the ten indicators,
# and with 200 drawings in view, beside the bare chart, ticks at 10 Hz, in
# headless Chromium.
# CHART_SECONDS and CHART_ROUNDS change the run.
set -euo pipefail
cd "$(dirname "$0")"
# The page is built with the UI's own packages.
[ -e node_modules ] || ln -s ../../apps/trader/node_modules node_modules
[ -d node_modules/vite ] || { echo "bench/chart: run npm ci in apps/trader first" >&2; exit 1; }
[ -x "${CHROMIUM_PATH:-/usr/bin/chromium}" ] || { echo "bench/chart: Chromium is missing (Debian package chromium)" >&2; exit 1; }
node run.mjs
