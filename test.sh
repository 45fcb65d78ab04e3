#!/usr/bin/env bash
# Installs missing packages, builds, and runs every test under Xvfb: first the normal build,
# then the sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer) of the Qt-free code,
# then the packaging check (scripts/package-check.sh: the .deb built, unpacked, validated and its
# box started once), then a short run of every fuzz target (scripts/fuzz.sh).
# MVGB_SKIP_SANITIZE=1 skips the second pass, MVGB_SKIP_FUZZ=1 the fuzzing; extra arguments go to
# ctest (e.g. -R Registry).
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
cd "$root"
scripts/install-deps.sh
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox --disable-gpu}"
jobs="$(nproc)"

scripts/build.sh "$root/build"
echo "== tests (build)"
# -noreset: an X server resets when its last client leaves, and a test starting at that moment
# could not connect (tests run one after another, and in parallel).
xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" ctest --test-dir "$root/build" --output-on-failure -j"$jobs" "$@"
scripts/package-check.sh "$root/build"

if [[ "${MVGB_SKIP_SANITIZE:-0}" != "1" ]]; then
  scripts/build.sh "$root/build-asan" -DMVGB_SANITIZE=ON -DMVGB_BUILD_GUI=OFF -DMVGB_BUILD_BENCH=OFF
  echo "== tests (build-asan: ASan + UBSan)"
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" UBSAN_OPTIONS="print_stacktrace=1" \
    ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs" -LE nosan "$@"
fi

if [[ "${MVGB_SKIP_FUZZ:-0}" != "1" ]]; then
  scripts/fuzz.sh
fi
echo "All tests passed."
