#!/usr/bin/env bash
# Frame time of the live chart at 3,000 visible points and pixel ratio 2,
# beside an empty frame, in headless Chromium. CHART_FRAMES and CHART_ROUNDS
# change the run.
set -euo pipefail
cd "$(dirname "$0")"
source ../support/check.sh bench/live-chart
node run.mjs
