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
  chmod -R u+w "$work" 2>/dev/null || true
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
# Everything the box loads by name at run time (no ELF file lists these as its dependencies).
for f in MvGameBox Update regsvr Resource.rcc html/index/my/index.html libMvCore.so libMvConfig.so \
         libMvDatabase.so libMvGame.so libMvUser.so libManager.so libNxDownloader.so libdownload_engine.so; do
  [[ -e "$program/$f" ]] || fail "$f is missing from the package"
done
# As installed by the package manager: the program folder is not the user's to write.
chmod -R a-w "$program"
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
listing() { find "$program" -printf '%p %s %T@ %C@ %m\n' | sort; }
before="$(listing)"
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1280x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 display <&"$display_fd" || fail "Xvfb did not start"
env -i PATH="$PATH" DISPLAY=":$display" HOME="$home" XDG_CONFIG_HOME="$home/.config" \
  XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" TMPDIR="$home" \
  QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu" \
  "${run_as[@]}" "$installed/usr/bin/mvgamebox" >"$work/box.log" 2>&1 &
box_pid=$!
disown "$box_pid"  # ended by the cleanup without a job report
shown=""
for _ in $(seq 1 120); do
  # The main window: the box's class, its title and its size (a message box about a missing
  # file has the same class and title but is small).
  for w in $(DISPLAY=":$display" xdotool search --onlyvisible --class '^MvGameBox$' 2>/dev/null); do
    [[ "$(DISPLAY=":$display" xdotool getwindowname "$w")" == "米沃游戏盒" ]] || continue
    width="$(DISPLAY=":$display" xwininfo -id "$w" | awk '/Width:/ {print $2}')"
    (( width >= 800 )) && shown=1
  done
  [[ -n "$shown" ]] && break
  kill -0 "$box_pid" 2>/dev/null || { head -30 "$work/box.log" >&2; fail "the installed box ended"; }
  sleep 0.5
done
[[ -n "$shown" ]] || { head -30 "$work/box.log" >&2; fail "no main window of the installed box"; }
# Its start-up writes: the record database (the version) and the link handler, in the user's folders.
data="$home/.local/share"
for _ in $(seq 1 60); do
  [[ -f "$data/Ordavo/MvGameBox/Data.db" ]] && grep -rqs "$program/MvGameBox" "$data/applications" && break
  sleep 0.5
done
[[ -f "$data/Ordavo/MvGameBox/Data.db" ]] || fail "no record database in the user's data folder"
grep -rqs "$program/MvGameBox" "$data/applications" || fail "no link handler for the installed box"
kill -0 "$box_pid" 2>/dev/null || { head -30 "$work/box.log" >&2; fail "the installed box ended after showing"; }

echo "== a mvgb:// link opened by the desktop reaches the box"
# id 4242, a package address nobody serves: the link is handed to the running box through the
# registered handler and a second start, and the box stores its download record at once.
link="mvgb://$(printf '4242|check|http://127.0.0.1:9/check.zip' | base64 -w0)"
env -i PATH="$PATH" DISPLAY=":$display" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$data" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" TMPDIR="$home" \
  "${run_as[@]}" xdg-open "$link" >"$work/open.log" 2>&1 || { cat "$work/open.log" >&2; fail "xdg-open failed"; }
stored=""
for _ in $(seq 1 60); do
  stored="$(sqlite3 "file:$data/Ordavo/MvGameBox/Data.db?mode=ro" 'SELECT id FROM Download WHERE id = 4242' 2>/dev/null || true)"
  [[ "$stored" == "4242" ]] && break
  sleep 0.5
done
[[ "$stored" == "4242" ]] || { cat "$work/open.log" >&2; fail "the link did not reach the installed box"; }
[[ "$(listing)" == "$before" ]] || fail "the program folder changed while the box ran"
echo "package check passed: $(basename "$deb")"
