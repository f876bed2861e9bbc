#!/usr/bin/env bash
# Installs what is missing, builds (Release) and opens the window.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
build=build/release
./scripts/build.sh "$build" Release

if [ -x "$build/bin/pelun" ]; then
  exec "$build/bin/pelun" "$@"
fi
echo "Built:"
ls -1 "$build/bin"
