#!/usr/bin/env bash
# The packaging check: builds the .deb from a build folder, unpacks it into a throw-away root,
# validates the desktop entry and the metadata, checks that every shipped ELF file finds its
# libraries, and starts the installed box once under its own Xvfb with a private home (as an
# unprivileged user when run as root), seeing its main window and nothing written into the
# program folder.
# Usage: scripts/package-check.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
work="$(mktemp -d "${TMPDIR:-/tmp}/mvgb-package-XXXXXX")"
chmod 0755 "$work"
xvfb_pid=""
box_pid=""
cleanup() {
  [[ -n "$box_pid" ]] && kill -9 "$box_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package check: $*" >&2; exit 1; }

echo "== package"
(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null) || fail "cpack failed"
deb="$(ls "$work"/out/mvgamebox_*.deb)"
installed="$work/root"
dpkg -x "$deb" "$installed"
program="$installed/usr/lib/mvgamebox"
for f in MvGameBox Update regsvr Resource.rcc libMvCore.so libManager.so html/index/my/index.html; do
  [[ -e "$program/$f" ]] || fail "$f is missing from the package"
done
for size in 16 22 24 32 48 64 128 256; do
  [[ -f "$installed/usr/share/icons/hicolor/${size}x${size}/apps/mvgamebox.png" ]] || fail "no ${size}px icon"
done
dpkg-deb -f "$deb" Depends | grep -q libqt6webenginecore6 || fail "the dependencies were not found"

echo "== desktop entry and metadata"
desktop-file-validate "$installed/usr/share/applications/MvGameBox.desktop"
appstreamcli validate --no-net "$installed"/usr/share/metainfo/*.metainfo.xml >/dev/null

echo "== libraries of every ELF file"
while IFS= read -r -d '' f; do
  if file -b "$f" | grep -q '^ELF'; then
    missing="$(LD_LIBRARY_PATH="$program" ldd "$f" 2>&1 | grep 'not found' || true)"
    [[ -z "$missing" ]] || fail "$f: $missing"
  fi
done < <(find "$installed" -type f -print0)

echo "== the installed box starts"
home="$work/home"
mkdir -p "$home"
run_as=()
if [[ $(id -u) -eq 0 ]]; then
  # The program folder of a system package is not the user's: play an ordinary user.
  chown -R 65534:65534 "$home"
  run_as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
find "$installed" -exec touch -d '2000-01-01' {} +
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1280x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 display <&"$display_fd" || fail "Xvfb did not start"
env -i PATH="$PATH" DISPLAY=":$display" HOME="$home" XDG_CONFIG_HOME="$home/.config" \
  XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" TMPDIR="$home" \
  QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu" \
  "${run_as[@]}" "$installed/usr/bin/mvgamebox" >"$work/box.log" 2>&1 &
box_pid=$!
shown=""
for _ in $(seq 1 120); do
  if DISPLAY=":$display" xdotool search --onlyvisible --class '^MvGameBox$' >/dev/null 2>&1; then shown=1; break; fi
  kill -0 "$box_pid" 2>/dev/null || { cat "$work/box.log" >&2; fail "the installed box ended"; }
  sleep 0.5
done
[[ -n "$shown" ]] || { head -30 "$work/box.log" >&2; fail "no main window of the installed box"; }
sleep 2  # its start-up writes (version record, link handler, autostart) have happened by now
changed="$(find "$program" -newermt '2001-01-01' -print)"
[[ -z "$changed" ]] || fail "the box wrote into its program folder: $changed"
[[ -f "$home/.local/share/Ordavo/MvGameBox/Data.db" ]] || fail "no record database in the user's data folder"
grep -rqs "$program/MvGameBox" "$home/.local/share/applications" || fail "the link handler names another program"
echo "package check passed: $(basename "$deb")"
