#!/usr/bin/env bash
# CPU while idle at the login page and in the signed-in workspace, the host against Chromium in app mode on
# the same built UI, on a 1920x1080 Xvfb screen. IDLE_SECONDS and IDLE_ROUNDS change the run.
set -euo pipefail
cd "$(dirname "$0")"
source ../support/check.sh bench/idle
if [ -n "${DISPLAY:-}" ]; then dbus-run-session -- node run.mjs
else xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node run.mjs; fi
