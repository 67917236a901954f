#!/usr/bin/env bash
# Serving the built UI from the embedded resource table versus reading the same files raw:
# once in-process (lookup + brotli + type against a plain read) and once as a web view sees it.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD_DIR:-build}
for b in bench-resources bench-resources-page; do
  [ -x "$BUILD/host/$b" ] || { echo "bench/resources: $BUILD/host/$b was not built (run make build)" >&2; exit 1; }
done
"$BUILD/host/bench-resources"
if [ -n "${DISPLAY:-}" ]; then
  "$BUILD/host/bench-resources-page"
else
  xvfb-run -a -s "-screen 0 2560x1600x24" "$BUILD/host/bench-resources-page"
fi
