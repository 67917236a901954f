#!/usr/bin/env bash
# Frame work and tick cost of a 20,000-candle chart with the ten indicators,
# with 200 drawings in view, and with six plain panes, beside the bare chart,
# ticks at 10 Hz, in headless Chromium.
# CHART_SECONDS and CHART_ROUNDS change the run.
set -euo pipefail
cd "$(dirname "$0")"
source ../support/check.sh bench/chart
node run.mjs
