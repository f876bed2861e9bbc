#!/usr/bin/env bash
# Builds the .deb: installs what is missing, builds build/package (Release,
# without the tests) and runs cpack -G DEB there.
#
#   scripts/package.sh     -> build/package/pelun_VERSION_ARCH.deb
#
# Install it with: sudo apt install ./build/package/pelun_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=build/package
./scripts/build.sh "$build" Release -DPELUN_BUILD_TESTS=OFF
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/pelun_*.deb)
dpkg-deb -I "$deb" | sed -n '/Package:/,$p'
echo "Built: $deb"
