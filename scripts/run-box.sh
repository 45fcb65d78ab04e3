#!/usr/bin/env bash
# Starts the local portal and the box from a private copy of build/bin, in a private data folder,
# under Xvfb when there is no display. Options:
#   --data DIR          keep everything the box and the portal write in DIR (kept between runs);
#                       by default build/run-data, made afresh at every start
#   --screenshot FILE   save a picture of the main window after start-up, then end the box
#   --wait SECONDS      how long to let the box settle before the screenshot (default 4)
# Other arguments go to the box (e.g. -min, -url <link>).
#
# The data folder holds the box's home, XDG and runtime folders (settings, records, link handler,
# autostart entry), its games and downloads folders, and the program folder copy "bin" (with the
# record database Data.db and the portal's accounts): nothing outside it is written.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_bin="$root/build/bin"
data=""
shot=""
wait_s=4
box_args=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --data) data="$(realpath -m "$2")"; shift 2 ;;
    --screenshot) shot="$(realpath -m "$2")"; shift 2 ;;
    --wait) wait_s="$2"; shift 2 ;;
    *) box_args+=("$1"); shift ;;
  esac
done

if [[ -z "$data" ]]; then
  data="$root/build/run-data"
  rm -rf "$data"
fi

if [[ -z "${DISPLAY:-}" ]]; then
  # No display: run this script again inside a private Xvfb, on the same data folder.
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" --data "$data" ${shot:+--screenshot "$shot"} \
    --wait "$wait_s" "${box_args[@]}"
fi

# The private world. The display's cookie stays reachable when HOME changes.
if [[ -z "${XAUTHORITY:-}" && -f "${HOME:-/nonexistent}/.Xauthority" ]]; then
  export XAUTHORITY="$HOME/.Xauthority"
fi
mkdir -p "$data"/{home,config,share,cache,runtime,tmp,Games,Downloads,bin}
chmod 700 "$data/runtime"
export HOME="$data/home" XDG_CONFIG_HOME="$data/config" XDG_DATA_HOME="$data/share" \
  XDG_CACHE_HOME="$data/cache" XDG_RUNTIME_DIR="$data/runtime" TMPDIR="$data/tmp"
unset MVGB_DEPLOY_INI

# The program folder copy, brought up to date with the build; the records and the portal's
# accounts, profiles and reports of earlier runs stay.
(cd "$build_bin" && tar --exclude=./Data.db --exclude='./Data.db-*' --exclude=./portal/accounts.json \
   --exclude=./portal/profiles.json --exclude=./portal/reports.jsonl -cf - .) | tar -C "$data/bin" -xf -
bin="$data/bin"

# First start: games and downloads go into the data folder, and a finished install offers to start
# the game (the options window changes all of this).
config="$XDG_DATA_HOME/Ordavo/MvGameBox/Config.txt"
if [[ ! -f "$config" ]]; then
  mkdir -p "$(dirname "$config")"
  json_path() { printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g'; }
  (umask 077 && printf '{\n  "Settings": {\n    "GamesPath": "%s/",\n    "DownloadsPath": "%s/",\n    "AutoInstall": true,\n    "InstalledTip": true\n  }\n}\n' \
    "$(json_path "$data/Games")" "$(json_path "$data/Downloads")" > "$config")
fi
echo "data folder: $data"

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
