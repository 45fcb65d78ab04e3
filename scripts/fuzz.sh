#!/usr/bin/env bash
# Builds the fuzz configuration (clang; libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer)
# into build-fuzz/ and runs every fuzz target for a bounded time on a copy of its seed corpus
# (fuzz/corpus/<target>/ is never changed). Fails when any target finds a crash, a leak, a slow
# input or runs out of memory; the input that did it is printed (Base64) and kept under
# build-fuzz/fuzz-failures/<target>/.
# Usage: scripts/fuzz.sh [seconds per target]   (default 20, or MVGB_FUZZ_SECONDS)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build-fuzz"
seconds="${1:-${MVGB_FUZZ_SECONDS:-20}}"

CC=clang CXX=clang++ "$root/scripts/build.sh" "$dir" -DMVGB_FUZZ=ON

# The targets that read files write each input into one; in memory they run several times faster.
if [[ -d /dev/shm && -w /dev/shm ]]; then work="$(mktemp -d -p /dev/shm)"; else work="$(mktemp -d)"; fi
trap 'rm -rf "$work"' EXIT
rm -rf "$dir/fuzz-failures"
failed=()
total_start=$SECONDS
echo "== fuzz targets (${seconds}s each)"
for program in "$dir"/fuzz/*_fuzz; do
  name="$(basename "$program" _fuzz)"
  corpus="$root/fuzz/corpus/$name"
  if [[ ! -d "$corpus" ]]; then
    echo "$name: no seed corpus in fuzz/corpus/$name"
    failed+=("$name")
    continue
  fi
  run="$work/$name"
  mkdir -p "$run/corpus" "$run/artifacts" "$run/tmp"
  cp "$corpus"/* "$run/corpus/"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$run/artifacts/")
  [[ -f "$root/fuzz/dict/$name.dict" ]] && options+=(-dict="$root/fuzz/dict/$name.dict")
  if TMPDIR="$run/tmp" UBSAN_OPTIONS="print_stacktrace=1" "$program" "${options[@]}" "$run/corpus" \
       >"$run/log" 2>&1; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log")"
    echo "$name: ${runs:-?} runs in ${seconds}s ($(( ${runs:-0} / seconds ))/s)"
  else
    echo "$name: FAILED"
    tail -n 80 "$run/log"
    mkdir -p "$dir/fuzz-failures/$name"
    for input in "$run"/artifacts/*; do
      [[ -f "$input" ]] || continue
      cp "$input" "$dir/fuzz-failures/$name/"
      echo "input $(basename "$input") (Base64): $(head -c 65536 "$input" | base64 -w0)"
    done
    failed+=("$name")
  fi
done
echo "fuzzing took $(( SECONDS - total_start ))s"
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "Fuzz targets failed: ${failed[*]} (inputs under $dir/fuzz-failures/)"
  exit 1
fi
