#!/usr/bin/env bash
# Makes an update release of a program folder for the local portal: the self-contained installer
# MvGameBoxSetup.sh (scripts/update-installer.sh followed by the folder's files as a tar.gz) and
# the release description update.xml the portal's /up.asp reads.
# Usage: scripts/make-update-release.sh <program folder> <release folder> <version code> <version text>
set -euo pipefail
if [[ $# -ne 4 ]]; then
  echo "usage: $0 <program folder> <release folder> <version code> <version text>" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$1" && pwd)"
out="$2"
code="$3"
version="$4"
[[ "$code" =~ ^-?[0-9]+$ ]] || { echo "the version code must be a number" >&2; exit 2; }
[[ "$version" =~ ^[0-9A-Za-z._-]+$ ]] || { echo "the version text may hold letters, digits, '.', '_', '-'" >&2; exit 2; }
mkdir -p "$out"
name=MvGameBoxSetup.sh
payload="$(mktemp)"
trap 'rm -f "$payload" "$out/$name.part"' EXIT
# What ships: programs, libraries, skin and local pages; not the portal, the record database, the
# deployment settings or downloads in progress.
tar -C "$src" --exclude=./portal --exclude='./Data.db*' --exclude=./Deploy.ini --exclude='*.mvdl*' \
    --exclude='./.update.*' -czf "$payload" .
{ cat "$here/update-installer.sh"; echo "__PAYLOAD__"; cat "$payload"; } > "$out/$name.part"
chmod 0755 "$out/$name.part"
mv "$out/$name.part" "$out/$name"
cat > "$out/update.xml.part" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Update><Version>$version</Version><VersionNum>$code</VersionNum><File>$name</File><Desc>米沃游戏盒 $version：安装包由当前构建生成。</Desc><DocName>$name</DocName><Arguments></Arguments><ForceUp>False</ForceUp></Update>
XML
mv "$out/update.xml.part" "$out/update.xml"
echo "release $version ($code): $out/$name"
