#!/usr/bin/env bash
# Starts the box from build/bin (and the local portal when it is built), under Xvfb when there is
# no display. Options:
#   --screenshot FILE   save a picture of the main window after start-up, then end the box
#   --wait SECONDS      how long to let the box settle before the screenshot (default 4)
# Other arguments go to the box (e.g. -min, -url <link>).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build/bin"
shot=""
wait_s=4
box_args=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --screenshot) shot="$(realpath -m "$2")"; shift 2 ;;
    --wait) wait_s="$2"; shift 2 ;;
    *) box_args+=("$1"); shift ;;
  esac
done

if [[ -z "${DISPLAY:-}" ]]; then
  # No display: run this script again inside a private Xvfb.
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" ${shot:+--screenshot "$shot"} --wait "$wait_s" "${box_args[@]}"
fi

export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox --disable-gpu}"
portal_pid=""
cleanup() {
  [[ -n "$portal_pid" ]] && kill "$portal_pid" 2>/dev/null || true
}
trap cleanup EXIT
if [[ -x "$bin/mvportal" ]]; then
  "$bin/mvportal" &
  portal_pid=$!
fi

if [[ -z "$shot" ]]; then
  "$bin/MvGameBox" "${box_args[@]}"
  exit $?
fi

"$bin/MvGameBox" "${box_args[@]}" &
box_pid=$!
wid=""
for _ in $(seq 1 100); do
  wid="$(xdotool search --onlyvisible --name '^米沃游戏盒$' 2>/dev/null | head -n1 || true)"
  [[ -n "$wid" ]] && break
  kill -0 "$box_pid" 2>/dev/null || { echo "the box ended before showing its window" >&2; exit 1; }
  sleep 0.1
done
if [[ -z "$wid" ]]; then
  echo "the box's main window did not appear" >&2
  kill "$box_pid" 2>/dev/null || true
  exit 1
fi
sleep "$wait_s"
# The window may have been made anew meanwhile (embedded pages switch it to OpenGL): look again.
wid="$(xdotool search --onlyvisible --name '^米沃游戏盒$' 2>/dev/null | tail -n1 || true)"
[[ -n "$wid" ]] || { echo "the box's main window is gone" >&2; exit 1; }
mkdir -p "$(dirname "$shot")"
"$root/build/tools/mvgb_grab_window" "$wid" "$shot"
echo "screenshot: $shot"
kill "$box_pid" 2>/dev/null || true
wait "$box_pid" 2>/dev/null || true
