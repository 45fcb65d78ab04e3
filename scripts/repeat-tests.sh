#!/usr/bin/env bash
# Runs the tests that drive windows or start programs (labels gui and processes) several times in
# a row from an existing build while two busy processes load the machine, and counts each test's
# failures. For looking for tests that pass by luck; not part of ./test.sh.
# Usage: scripts/repeat-tests.sh [runs (default 10)] [build folder (default build)]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-10}"
build="${2:-$root/build}"
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox --disable-gpu}"
logs="$(mktemp -d)"

busy=()
for _ in 1 2; do
  (while :; do :; done) &
  busy+=($!)
done
trap 'kill "${busy[@]}" 2>/dev/null || true' EXIT

for ((i = 1; i <= runs; ++i)); do
  start=$SECONDS
  xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" \
    ctest --test-dir "$build" -L 'gui|processes' -j"$(nproc)" --output-on-failure >"$logs/run$i.log" 2>&1 || true
  failed="$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Failed\|Timeout\|SEGFAULT\|Subprocess aborted\|Exception).*/\1/p' \
    "$logs/run$i.log" | sort -u)"
  total="$(sed -n 's/.*tests passed, [0-9]* tests failed out of \([0-9]*\).*/\1/p' "$logs/run$i.log")"
  echo "run $i: ${total:-?} tests, $(grep -c . <<<"$failed" || true) failed, $((SECONDS - start))s"
  [[ -n "$failed" ]] && sed 's/^/  /' <<<"$failed"
done
echo "logs: $logs"
