#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
# Exit status is CTest's.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
build=build/test
./scripts/build.sh "$build" RelWithDebInfo
cd "$build"
exec ctest --output-on-failure --timeout 600 -j "$(nproc 2>/dev/null || echo 2)"
