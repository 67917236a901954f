#!/usr/bin/env bash
# Ticks per second one page absorbs with the coalescing market-data store,
# beside a bare page that only parses the same frames, in headless Chromium.
# TICKS_SECONDS and TICKS_ROUNDS change the run.
set -euo pipefail
cd "$(dirname "$0")"
source ../support/check.sh bench/ticks
node run.mjs
