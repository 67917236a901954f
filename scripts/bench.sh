#!/usr/bin/env bash
# Runs every benchmark under bench/; each prints its figures as ratios to a
# baseline measured in the same run.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
for b in bench/*/run.sh; do
  [ -e "$b" ] || continue
  echo "== $(dirname "$b")"
  bash "$b" || status=1
done
exit $status
