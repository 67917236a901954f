#!/usr/bin/env bash
# Ticks per second one page absorbs with the coalescing market-data store,
# beside a bare page that only parses the same frames, in headless Chromium.
# TICKS_SECONDS and TICKS_ROUNDS change the run.
set -euo pipefail
cd "$(dirname "$0")"
# The page is built with the UI's own packages.
[ -e node_modules ] || ln -s ../../apps/trader/node_modules node_modules
[ -d node_modules/vite ] || { echo "bench/ticks: run npm ci in apps/trader first" >&2; exit 1; }
[ -x "${CHROMIUM_PATH:-/usr/bin/chromium}" ] || { echo "bench/ticks: Chromium is missing (Debian package chromium)" >&2; exit 1; }
node run.mjs
