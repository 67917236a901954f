#!/usr/bin/env bash
# Runs every test layer, prints one summary line per layer and a last line
# over all of them. Exits non-zero when any layer fails or reports a failure.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${BUILD_DIR:-$ROOT/build}
OUT=$ROOT/build/test-results
mkdir -p "$OUT"

declare -a SUMMARY=()
total_pass=0 total_fail=0 status=0

record() { # layer passed failed rc
  local layer=$1 p=$2 f=$3 rc=$4
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi   # a crashed runner counts as a failure
  SUMMARY+=("$layer: $p passed, $f failed")
  total_pass=$((total_pass + p)); total_fail=$((total_fail + f))
  [ "$f" -eq 0 ] || status=1
}

ctest_counts() { # file -> "passed failed"
  local line total failed
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n1)
  if [ -z "$line" ]; then echo "0 0"; return; fi
  failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.*failed out of ([0-9]+).*/\1/' <<<"$line")
  echo "$((total - failed)) $failed"
}

vitest_counts() { # json -> "passed failed"
  node -e '
    const fs = require("fs");
    try {
      const r = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
      const failedSuites = (r.testResults || []).filter(s => s.status === "failed" && !(s.assertionResults || []).some(a => a.status === "failed")).length;
      console.log(r.numPassedTests + " " + (r.numFailedTests + failedSuites));
    } catch { console.log("0 0"); }
  ' "$1"
}

echo "== UI layer rules (dependency-cruiser)"
(cd apps/trader && npm run --silent check:layers) 2>&1 | tee "$OUT/layers.txt"
rc=${PIPESTATUS[0]}
violations=$(sed -nE 's/^x ([0-9]+) dependency violations.*/\1/p' "$OUT/layers.txt" | tail -n1)
if [ "$rc" -eq 0 ]; then record "layers" 1 0 0; else record "layers" 0 "${violations:-1}" "$rc"; fi

echo "== C++ unit tests (ctest)"
ctest --test-dir "$BUILD" -LE xvfb --output-on-failure -j"$(nproc)" 2>&1 | tee "$OUT/ctest.txt"
rc=${PIPESTATUS[0]}
if grep -q 'No tests were found' "$OUT/ctest.txt"; then rc=0; fi
read -r p f < <(ctest_counts "$OUT/ctest.txt"); record "ctest" "$p" "$f" "$rc"

echo "== Host real-window tests (ctest -L xvfb, Xvfb + D-Bus)"
xvfb-run -a -s "-screen 0 2560x1600x24" dbus-run-session -- \
  ctest --test-dir "$BUILD" -L xvfb --output-on-failure 2>&1 | tee "$OUT/xvfb.txt"
rc=${PIPESTATUS[0]}
if grep -q 'No tests were found' "$OUT/xvfb.txt"; then rc=0; fi
read -r p f < <(ctest_counts "$OUT/xvfb.txt"); record "xvfb" "$p" "$f" "$rc"

echo "== UI unit tests (vitest)"
# As many workers as cores: vitest leaves one to its own process, which mostly waits.
(cd apps/trader && npx vitest run --maxWorkers="$(nproc)" --reporter=default --reporter=json --outputFile.json="$OUT/vitest.json")
rc=$?
read -r p f < <(vitest_counts "$OUT/vitest.json"); record "vitest" "$p" "$f" "$rc"

# The browser layers run their spec files in vitest's order, or shuffled with
# E2E_SHUFFLE_SEED=N (E2E_SHUFFLE=1 picks N) so that no file leans on another.
declare -a E2E_ORDER=()
E2E_SEED=${E2E_SHUFFLE_SEED:-}
if [ -z "$E2E_SEED" ] && [ "${E2E_SHUFFLE:-0}" = 1 ]; then E2E_SEED=$(( (RANDOM << 15 | RANDOM) % 100000 )); fi
if [ -n "$E2E_SEED" ]; then
  E2E_ORDER=(--sequence.shuffle.files "--sequence.seed=$E2E_SEED")
  echo "== Browser layers shuffled with seed $E2E_SEED"
fi
declare -a RERUN=()
e2e_failed() { # layer, the command that runs it alone
  RERUN+=("$1 failed with its files shuffled by seed $E2E_SEED; again: E2E_SHUFFLE_SEED=$E2E_SEED make test, or that layer alone: (cd apps/trader && $2 --sequence.shuffle.files --sequence.seed=$E2E_SEED)")
}

echo "== End-to-end tests (playwright-core + Chromium)"
ln -sfn ../../apps/trader/node_modules tests/e2e/node_modules
# The kit gallery is a development page, built apart from the product.
(cd apps/trader && npx vite build --mode gallery --logLevel warn) || echo "kit gallery build failed"
(cd apps/trader && npx vitest run -c vitest.e2e.config.ts "${E2E_ORDER[@]}" --reporter=default --reporter=json --outputFile.json="$OUT/e2e.json")
rc=$?
read -r p f < <(vitest_counts "$OUT/e2e.json"); record "e2e-chromium" "$p" "$f" "$rc"
if [ -n "$E2E_SEED" ] && { [ "$rc" -ne 0 ] || [ "$f" -ne 0 ]; }; then e2e_failed e2e-chromium "npx vitest run -c vitest.e2e.config.ts"; fi

echo "== End-to-end tests in WebKitGTK (the product's host over WebDriver, Xvfb + D-Bus)"
# Under the C locale, as minimal systems and containers run it: the engine then
# reports the language "C", which the page must not hand to Intl as it is.
(cd apps/trader && env -u LC_ALL -u LANGUAGE LANG=C.UTF-8 xvfb-run -a -s "-screen 0 2560x1600x24" dbus-run-session -- \
  npx vitest run -c vitest.webkit.config.ts "${E2E_ORDER[@]}" --reporter=default --reporter=json --outputFile.json="$OUT/e2e-webkit.json")
rc=$?
read -r p f < <(vitest_counts "$OUT/e2e-webkit.json"); record "e2e-webkit" "$p" "$f" "$rc"
if [ -n "$E2E_SEED" ] && { [ "$rc" -ne 0 ] || [ "$f" -ne 0 ]; }; then
  e2e_failed e2e-webkit 'env -u LC_ALL -u LANGUAGE LANG=C.UTF-8 xvfb-run -a -s "-screen 0 2560x1600x24" dbus-run-session -- npx vitest run -c vitest.webkit.config.ts'
fi

# The failures again, just above the summary, so that the tail of a long log names them.
echo
grep -h -A200 'The following tests FAILED' "$OUT/ctest.txt" "$OUT/xvfb.txt" 2>/dev/null | grep -E '^\s+[0-9]+ - ' | sed 's/^ */ctest FAILED: /'
for j in vitest e2e e2e-webkit; do
  [ -f "$OUT/$j.json" ] || continue
  node -e '
    const fs = require("fs");
    try {
      const r = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
      for (const s of r.testResults || []) {
        const file = require("path").relative(process.argv[3], s.name);
        const failed = (s.assertionResults || []).filter(a => a.status === "failed");
        if (s.status === "failed" && !failed.length) console.log(`${process.argv[2]} FAILED: ${file}: ${(s.message || "").split("\n")[0]}`);
        const first = (a) => String((a.failureMessages || [""])[0]).split("\n")[0].slice(0, 300);
        for (const a of failed) console.log(`${process.argv[2]} FAILED: ${file} > ${a.fullName}: ${first(a)}`);
        for (const a of s.assertionResults || []) {
          if (a.status === "passed" && (a.failureMessages || []).length) console.log(`${process.argv[2]} passed only when run again: ${file} > ${a.fullName}: ${first(a)}`);
        }
      }
    } catch {}
  ' "$OUT/$j.json" "$j" "$ROOT"
done
for s in "${SUMMARY[@]}"; do echo "$s"; done
for s in "${RERUN[@]}"; do echo "$s"; done
echo "$total_pass passed, $total_fail failed"
exit $status
