#!/usr/bin/env bash
# Frame work and tick cost of a 20,000-candle chart with the ten indicators,
# with 200 drawings in view, and with six plain panes, beside the bare chart,
# ticks at 10 Hz, in headless Chromium and in WebKitGTK (on an Xvfb screen
# when there is no display).
# CHART_SECONDS, CHART_ROUNDS and CHART_CASES (a list of cases beside the bare chart) change the run.
set -euo pipefail
cd "$(dirname "$0")"
source ../support/check.sh bench/chart
# The WebKitGTK pages are driven with the browser tests' WebDriver session.
[ -e ../../tests/e2e/node_modules ] || ln -s ../../apps/trader/node_modules ../../tests/e2e/node_modules
command -v WebKitWebDriver >/dev/null || { echo "bench/chart: WebKitWebDriver is missing (Debian package webkit2gtk-driver)" >&2; exit 1; }
if [ -n "${DISPLAY:-}" ]; then dbus-run-session -- node run.mjs
else xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node run.mjs; fi
