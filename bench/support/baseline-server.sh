#!/usr/bin/env bash
# Builds server targets of an earlier commit in a directory of their own and
# prints where they are, so a bench measures them beside this build in one
# run. Built once per commit and target list (under $BUILD_DIR/bench-baseline).
# Usage: baseline-server.sh REV TARGET...   (exit 3: REV is not in this clone)
set -euo pipefail
rev=$1
shift
root=$(cd "$(dirname "$0")/../.." && pwd)
if ! hash=$(git -C "$root" rev-parse --verify --quiet "$rev^{commit}"); then
  echo "baseline: $rev is not in this clone's history (a shallow clone?)" >&2
  exit 3
fi
build=${BUILD_DIR:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
dir=$build/bench-baseline/${hash:0:12}
stamp=$dir/built-$(printf '%s_' "$@")
if [ ! -e "$stamp" ]; then
  echo "baseline: building $* of ${hash:0:12} in $dir" >&2
  rm -rf "$dir/src"
  mkdir -p "$dir/src"
  git -C "$root" archive "$hash" CMakeLists.txt server bench tests/cpp-support | tar -x -C "$dir/src"
  nice -n 10 cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$dir/configure.log" 2>&1 ||
    { echo "baseline: configuring failed, see $dir/configure.log" >&2; exit 1; }
  nice -n 10 cmake --build "$dir/build" -j"${BENCH_JOBS:-3}" --target "$@" >"$dir/build.log" 2>&1 ||
    { echo "baseline: building failed, see $dir/build.log" >&2; exit 1; }
  touch "$stamp"
fi
echo "$dir/build/server"
