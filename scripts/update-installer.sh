#!/bin/sh
# MvGameBox update installer: replaces the files of a program folder with the ones it carries (a
# tar.gz after the __PAYLOAD__ line, appended by scripts/make-update-release.sh).
# The program folder is the one the updater names in MVGB_PROGRAM_DIR, and only that one: the
# arguments come from the update server's description, which the release's signature does not
# cover, so they never choose where to install.
# All files or none: every path is checked before anything changes, each replaced file is kept
# until the end and a failure partway puts everything back; the main program MvGameBox goes last.
# Ends with 0 when every file is in place, 2 when no program folder was given, 3 when the folder
# may not be written (a system package: its package manager updates it), 4 when a path of the
# release is taken by something of another kind (nothing was changed), 5 when a file could not be
# put in place (the earlier files were put back).
set -eu
target=${MVGB_PROGRAM_DIR:-}
if [ -z "$target" ] || [ ! -d "$target" ] || [ ! -e "$target/MvGameBox" ]; then
  echo "MvGameBoxSetup: no program folder of MvGameBox given in MVGB_PROGRAM_DIR" >&2
  exit 2
fi
if [ ! -w "$target" ]; then
  echo "MvGameBoxSetup: $target may not be written; update it with its package manager" >&2
  exit 3
fi
line=$(awk '/^__PAYLOAD__$/ { print NR + 1; exit }' "$0")
# Unpacked beside the files first, so that each file is put in place by a rename on the same file
# system: a running program's file is replaced, never overwritten in place. The replaced files are
# kept in old/ until the end.
stage=$(mktemp -d "$target/.update.XXXXXX")
keep_stage=no
trap '[ "$keep_stage" = yes ] || rm -rf "$stage"' EXIT
mkdir "$stage/new" "$stage/old"
tail -n +"$line" "$0" | tar -xzf - -C "$stage/new" --no-same-owner
cd "$stage/new"
# The release's folders (parents first) and files (in name order, the main program last).
find . -mindepth 1 -type d | LC_ALL=C sort > "$stage/folders"
find . ! -type d ! -path ./MvGameBox | LC_ALL=C sort > "$stage/files"
if [ -e ./MvGameBox ] || [ -L ./MvGameBox ]; then echo ./MvGameBox >> "$stage/files"; fi

refuse() {
  echo "MvGameBoxSetup: $1; nothing was changed" >&2
  exit 4
}
while IFS= read -r folder; do
  if [ -L "$target/$folder" ] || { [ -e "$target/$folder" ] && [ ! -d "$target/$folder" ]; }; then
    refuse "$target/$folder is not a folder"
  fi
done < "$stage/folders"
while IFS= read -r file; do
  if [ -d "$target/$file" ] && [ ! -L "$target/$file" ]; then refuse "$target/$file is a folder"; fi
done < "$stage/files"

# Every change is written to the journal before it is made; a failure undoes them, last first.
journal="$stage/journal"
: > "$journal"
roll_back() {
  awk '{ line[NR] = $0 } END { for (i = NR; i > 0; i--) print line[i] }' "$journal" > "$stage/undo"
  restored=yes
  while IFS= read -r entry; do
    path=${entry#* }
    case $entry in
      folder\ *) rmdir "$target/$path" 2>/dev/null || true ;;
      new\ *) rm -f "$target/$path" || restored=no ;;
      replaced\ *) mv -fT "$stage/old/$path" "$target/$path" || restored=no ;;
    esac
  done < "$stage/undo"
  if [ "$restored" = yes ]; then
    echo "MvGameBoxSetup: $1; the earlier files were put back" >&2
  else
    keep_stage=yes
    echo "MvGameBoxSetup: $1; not every file could be put back, the old ones are in $stage/old" >&2
  fi
  exit 5
}
while IFS= read -r folder; do
  [ -d "$target/$folder" ] && continue
  echo "folder $folder" >> "$journal" || roll_back "could not write the journal"
  mkdir "$target/$folder" || roll_back "could not make $target/$folder"
done < "$stage/folders"
while IFS= read -r file; do
  if [ -e "$target/$file" ] || [ -L "$target/$file" ]; then
    # The old file is kept under a second name (a hard link, or a copy where links are not
    # possible) while the new one is renamed over it, so the name never goes missing.
    mkdir -p "$stage/old/${file%/*}" || roll_back "could not keep $target/$file"
    ln "$target/$file" "$stage/old/$file" 2>/dev/null || cp -pP "$target/$file" "$stage/old/$file" ||
      roll_back "could not keep $target/$file"
    echo "replaced $file" >> "$journal" || roll_back "could not write the journal"
  else
    echo "new $file" >> "$journal" || roll_back "could not write the journal"
  fi
  mv -fT "$file" "$target/$file" || roll_back "could not put $target/$file in place"
done < "$stage/files"
echo "MvGameBoxSetup: $target is up to date"
exit 0
