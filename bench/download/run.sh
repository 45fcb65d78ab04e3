#!/usr/bin/env bash
# The download engine against the standard tools, in one run, on one machine:
#   1. plain: nginx on a loopback port serves a 512 MiB file; our engine vs `curl -o`
#      (ratios of wall time and of CPU time, user + system, of the whole process);
#   2. per-connection limit: nginx sends at most LIMIT per connection; our engine (which adds
#      connections while they pay) vs `curl -o` and vs `aria2c -x16 -s16 -k1M`;
#   3. two connections per client: the same limit, and nginx refuses (503) a third connection of
#      a client (limit_conn); our engine must finish at two connections' worth of curl's rate.
# Every download is checked against the served file's size (and the plain case's SHA-256 once).
# Downloads are written to a tmpfs (/dev/shm) when it has room, so that the figures compare the
# transfers and not the disk under them; OUT=<folder> writes elsewhere.
# Usage: bench/download/run.sh [build-dir]
#   LIMIT=20m SIZE=512M ROUNDS=3 change the defaults; CASES=plain, CASES=limited or CASES=two
#   runs one part (the third case takes curl's figure from the second when both run).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
fetch="$build/bench/engine_fetch"
size="${SIZE:-512M}"
limit="${LIMIT:-20m}"
rounds="${ROUNDS:-3}"
cases="${CASES:-all}"
for tool in nginx curl aria2c "$fetch"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (build the target engine_fetch, install nginx-light, curl, aria2)" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/mvgb-dlbench-XXXXXX")"
nginx_pid=""
cleanup() {
  if [[ -n "$nginx_pid" ]]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work" "${out:-}"
}
trap cleanup EXIT
mkdir -p "$work/www" "$work/logs"
out_base="${OUT:-}"
if [[ -z "$out_base" ]]; then
  out_base="$work"
  if [[ -w /dev/shm ]] && (( $(df -Pk /dev/shm | awk 'NR==2 {print $4}') > 3 * 1024 * 1024 )); then out_base=/dev/shm; fi
fi
out="$(mktemp -d "$out_base/mvgb-dlbench-out-XXXXXX")"
truncate -s "$size" "$work/www/file.bin"   # sparse: the disk under the server is not measured
bytes=$(stat -c %s "$work/www/file.bin")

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
  limit_conn_zone \$binary_remote_addr zone=perclient:1m;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    location /limited/ { alias $work/www/; limit_rate $limit; }
    location /two/ { alias $work/www/; limit_rate $limit; limit_conn perclient 2; }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
for _ in $(seq 50); do curl -sf -o /dev/null "http://127.0.0.1:$port/file.bin" -r 0-0 && break; sleep 0.1; done

# Warm the server's page cache for the file, so that no tool pays for the first read.
curl -sS -o /dev/null "http://127.0.0.1:$port/file.bin"

# run <label> <command...>: wall and CPU seconds of one run into $wall and $cpu; checks the size.
run() {
  local label=$1; shift
  rm -f "$out/"*
  sync
  /usr/bin/time -o "$work/logs/time.txt" -f "%e %U %S" "$@" >/dev/null 2>"$work/logs/tool.err" || true
  read -r wall user sys < "$work/logs/time.txt"
  cpu=$(python3 -c "print(round($user + $sys, 2))")
  local got
  got=$(stat -c %s "$out/file.bin" 2>/dev/null || echo 0)
  if [[ "$got" != "$bytes" ]]; then
    echo "$label: wrong size $got (expected $bytes)" >&2
    cat "$work/logs/tool.err" >&2
    exit 1
  fi
  local note
  note=$(sed -n 's/^peak connections: /  peak connections /p' "$work/logs/tool.err")
  printf '  %-28s wall %7.2f s   cpu %6.2f s   %7.1f MB/s%s\n' "$label" "$wall" "$cpu" \
    "$(python3 -c "print($bytes / 1048576 / max($wall, 0.001))")" "$note"
}

# measure <name> <label> <command...>: one run, keeping the best wall per name in best_wall[name]
# and every CPU time in all_cpu[name] (CPU is compared by the median of the rounds). The tools take turns within each round, so that the load of
# the machine weighs on all of them alike.
declare -A best_wall best_cpu all_cpu
measure() {
  local key=$1 label=$2; shift 2
  run "$label" "$@"
  all_cpu[$key]="${all_cpu[$key]:-} $cpu"
  if [[ -z "${best_wall[$key]:-}" ]] || python3 -c "import sys; sys.exit(0 if $wall < ${best_wall[$key]} else 1)"; then
    best_wall[$key]=$wall; best_cpu[$key]=$cpu
  fi
}
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
median() { python3 -c "import statistics, sys; print(statistics.median(float(x) for x in sys.argv[1:]))" $1; }

plain="http://127.0.0.1:$port/file.bin"

echo "File: $bytes bytes (sparse), nginx on 127.0.0.1:$port, written to $out_base, best of $rounds rounds"
if [[ "$cases" == all || "$cases" == plain ]]; then
echo "1. Plain transfer"
for _ in $(seq "$rounds"); do
  measure engine "engine" "$fetch" "$build/bin" "$plain" "$out" file.bin
  measure curl "curl -o" curl -sS -o "$out/file.bin" "$plain"
done
run "engine (SHA-256 check)" "$fetch" "$build/bin" "$plain" "$out" file.bin
[[ "$(sha256sum < "$out/file.bin")" == "$(sha256sum < "$work/www/file.bin")" ]] || { echo "content differs" >&2; exit 1; }
e_cpu=$(median "${all_cpu[engine]}"); c_cpu=$(median "${all_cpu[curl]}")
echo "   best wall: engine ${best_wall[engine]} s, curl ${best_wall[curl]} s; median CPU: engine $e_cpu s, curl $c_cpu s"
echo "   speed ratio engine/curl (curl wall / engine wall): $(ratio "${best_wall[curl]}" "${best_wall[engine]}")   (target >= 0.95)"
echo "   CPU ratio engine/curl (median CPU):               $(ratio "$e_cpu" "$c_cpu")   (target <= 1.00)"

fi

limited="http://127.0.0.1:$port/limited/file.bin"
two="http://127.0.0.1:$port/two/file.bin"
if [[ "$cases" == all || "$cases" == limited ]]; then
echo "2. Per-connection limit $limit"
for _ in $(seq "$rounds"); do
  measure lengine "engine (adaptive)" "$fetch" "$build/bin" "$limited" "$out" file.bin
  measure lcurl "curl -o" curl -sS -o "$out/file.bin" "$limited"
  measure laria "aria2c -x16 -s16 -k1M" aria2c -q -x16 -s16 -k1M --allow-overwrite=true \
    --auto-file-renaming=false -d "$out" -o file.bin "$limited"
done
e_cpu=$(median "${all_cpu[lengine]}"); a_cpu=$(median "${all_cpu[laria]}")
echo "   best wall: engine ${best_wall[lengine]} s, curl ${best_wall[lcurl]} s, aria2c ${best_wall[laria]} s"
echo "   median CPU: engine $e_cpu s, aria2c $a_cpu s"
echo "   speed ratio engine/curl:   $(ratio "${best_wall[lcurl]}" "${best_wall[lengine]}")"
echo "   speed ratio engine/aria2c: $(ratio "${best_wall[laria]}" "${best_wall[lengine]}")   (target >= 1.00)"
echo "   CPU ratio engine/aria2c:   $(ratio "$e_cpu" "$a_cpu")   (target <= 1.00)"
fi

if [[ "$cases" == all || "$cases" == two ]]; then
echo "3. Per-connection limit $limit, at most 2 connections per client (nginx answers 503 beyond)"
for _ in $(seq "$rounds"); do
  measure tengine "engine (2 allowed)" "$fetch" "$build/bin" "$two" "$out" file.bin
  [[ -n "${best_wall[lcurl]:-}" ]] || measure lcurl "curl -o" curl -sS -o "$out/file.bin" "$limited"
done
echo "   best wall: engine ${best_wall[tengine]} s, curl ${best_wall[lcurl]} s (one connection)"
echo "   speed ratio engine/(2 x curl): $(python3 -c "print(f'{${best_wall[lcurl]} / 2 / ${best_wall[tengine]}:.2f}')")   (target >= 0.95)"
fi
