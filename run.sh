#!/usr/bin/env bash
# Installs missing packages, builds, and starts the box against the local portal.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
cd "$root"
scripts/install-deps.sh
scripts/build.sh "$root/build"
if [[ ! -x "$root/build/bin/MvGameBox" ]]; then
  echo "The box (MvGameBox) is not built yet: only its libraries exist in build/bin."
  exit 0
fi
exec scripts/run-box.sh "$@"
