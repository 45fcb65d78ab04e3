#!/usr/bin/env bash
# The box's download manager as a real process, in one run (see BoxDownloadsBench.cpp):
#   1. CPU of the box over COUNT simultaneous downloads (SIZE each, from nginx on a loopback port
#      chosen here) against engine_fetch moving the same files with the same engine alone;
#   2. start to window shown with 1,000 restored rows against an empty list.
# Downloads go to a tmpfs (/dev/shm) when it has room, so that the disk is not measured.
# Usage: bench/downloads/run.sh [build-dir]     COUNT=10 SIZE=100M RUNS=3 change the defaults.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
bench="$build/bench/box_downloads_bench"
count="${COUNT:-10}"
size="${SIZE:-100M}"
runs="${RUNS:-3}"
for tool in nginx curl sqlite3 xvfb-run "$bench" "$build/bench/engine_fetch"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (build box_downloads_bench; install nginx-light, curl, sqlite3, xvfb)" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/mvgb-dlboxbench-XXXXXX")"
nginx_pid=""
cleanup() {
  if [[ -n "$nginx_pid" ]]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work" "${out:-}"
}
trap cleanup EXIT
mkdir -p "$work/www" "$work/logs"
out_base="$work"
if [[ -w /dev/shm ]] && (( $(df -Pk /dev/shm | awk 'NR==2 {print $4}') > 2 * 1024 * 1024 )); then out_base=/dev/shm; fi
out="$(mktemp -d "$out_base/mvgb-dlboxbench-out-XXXXXX")"
for ((i = 0; i < count; i++)); do truncate -s "$size" "$work/www/g$i.bin"; done   # sparse: no disk read
bytes=$(stat -c %s "$work/www/g0.bin")

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
user_line=""
[[ $(id -u) -eq 0 ]] && user_line="user root;"
cat > "$work/nginx.conf" <<CONF
$user_line
worker_processes 2;
daemon off;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $work/logs; proxy_temp_path $work/logs; fastcgi_temp_path $work/logs;
  uwsgi_temp_path $work/logs; scgi_temp_path $work/logs;
  sendfile on;
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
for _ in $(seq 50); do curl -sf -o /dev/null "http://127.0.0.1:$port/g0.bin" -r 0-0 && break; sleep 0.1; done

echo "nginx on 127.0.0.1:$port, downloads written to $out_base"
QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu" xvfb-run -a -s "-screen 0 1600x1000x24" \
  "$bench" "http://127.0.0.1:$port" "$count" "$bytes" "$out/" "$runs"
