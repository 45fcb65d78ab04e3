#!/usr/bin/env bash
# The road benchmark (RoadBench.cpp) under a private Xvfb. Usage: bench/road/run.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
for tool in curl bsdtar xvfb-run xdotool "$build/bench/road_bench"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (build road_bench; install curl, libarchive-tools, xvfb, xdotool)" >&2; exit 1; }
done
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox --disable-gpu}"
exec xvfb-run -a -s "-screen 0 1600x1000x24" "$build/bench/road_bench"
