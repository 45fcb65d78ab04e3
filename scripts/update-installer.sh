#!/bin/sh
# MvGameBox update installer: replaces the files of a program folder with the ones it carries (a
# tar.gz after the __PAYLOAD__ line, appended by scripts/make-update-release.sh).
# Usage: MvGameBoxSetup.sh [program folder]. Without an argument it installs into the folder the
# updater names in MVGB_PROGRAM_DIR. Ends with 0 when every file is in place, 2 when no program
# folder was given, 3 when the folder may not be written (a system package: its package manager
# updates it).
set -eu
target=${1:-${MVGB_PROGRAM_DIR:-}}
if [ -z "$target" ] || [ ! -d "$target" ] || [ ! -e "$target/MvGameBox" ]; then
  echo "MvGameBoxSetup: no program folder of MvGameBox given" >&2
  exit 2
fi
if [ ! -w "$target" ]; then
  echo "MvGameBoxSetup: $target may not be written; update it with its package manager" >&2
  exit 3
fi
line=$(awk '/^__PAYLOAD__$/ { print NR + 1; exit }' "$0")
# Unpacked beside the files first, so that each file is put in place by a rename on the same file
# system: a running program's file is replaced, never overwritten in place.
stage=$(mktemp -d "$target/.update.XXXXXX")
trap 'rm -rf "$stage"' EXIT
tail -n +"$line" "$0" | tar -xzf - -C "$stage" --no-same-owner
cd "$stage"
find . -mindepth 1 -type d | while IFS= read -r dir; do mkdir -p "$target/$dir"; done
find . ! -type d | while IFS= read -r file; do mv -f "$file" "$target/$file"; done
echo "MvGameBoxSetup: $target is up to date"
exit 0
