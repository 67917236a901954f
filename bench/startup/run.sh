#!/usr/bin/env bash
# Start-up time and memory of the host against Chromium in app mode on the
# same built UI, on a 1920x1080 Xvfb screen. STARTUP_ROUNDS changes the run.
set -euo pipefail
cd "$(dirname "$0")"
source ../support/check.sh bench/startup
if [ -n "${DISPLAY:-}" ]; then dbus-run-session -- node run.mjs
else xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node run.mjs; fi
