#!/usr/bin/env bash
# Frame time of the live chart at 3,000 visible points and pixel ratio 2,
# beside an empty frame, in headless Chromium. CHART_FRAMES and CHART_ROUNDS
# change the run.
set -euo pipefail
cd "$(dirname "$0")"
# The page is built with the UI's own packages.
[ -e node_modules ] || ln -s ../../apps/trader/node_modules node_modules
[ -d node_modules/vite ] || { echo "bench/live-chart: run npm ci in apps/trader first" >&2; exit 1; }
[ -x "${CHROMIUM_PATH:-/usr/bin/chromium}" ] || { echo "bench/live-chart: Chromium is missing (Debian package chromium)" >&2; exit 1; }
node run.mjs
