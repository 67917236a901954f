#!/usr/bin/env bash
# Frame interval p95 and page-thread busy time of the signed-in workspace with 0, 200, 1,000 and 2,000
# open positions, every symbol ticking at 10 Hz, in Chromium in app mode and in WebKitGTK (the product's
# host), on a 1920x1080 Xvfb screen when there is no display.
# POSITIONS_SECONDS, POSITIONS_ROUNDS, POSITIONS_COUNTS and POSITIONS_ENGINES change the run.
set -euo pipefail
cd "$(dirname "$0")"
source ../support/check.sh bench/positions
# The WebKitGTK pages are driven with the browser tests' WebDriver session.
[ -e ../../tests/e2e/node_modules ] || ln -s ../../apps/trader/node_modules ../../tests/e2e/node_modules
command -v WebKitWebDriver >/dev/null || { echo "bench/positions: WebKitWebDriver is missing (Debian package webkit2gtk-driver)" >&2; exit 1; }
export LANG=C.UTF-8
unset LC_ALL
if [ -n "${DISPLAY:-}" ]; then dbus-run-session -- node run.mjs
else xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node run.mjs; fi
