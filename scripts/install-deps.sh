#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that
# are missing. Runs as root (or through sudo when it is there).
set -euo pipefail

PACKAGES=(
  g++ cmake make pkg-config
  libcurl4-openssl-dev libsqlite3-dev libssl-dev libxml2-dev
  qt6-base-dev libgl-dev fonts-ipafont-gothic qt6-translations-l10n dbus-daemon
  libcpp-httplib-dev googletest libgtest-dev libcli11-dev nlohmann-json3-dev
  libxlsxwriter-dev zlib1g-dev libminizip-dev libz-mingw-w64-dev
  openssl curl ccache python3
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev tcl
  librsvg2-bin appstream desktop-file-utils groff-base man-db lintian
  nsis xvfb xdotool xclip fonts-ipafont x11-apps netpbm
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "These packages are missing and we are not root: ${missing[*]}" >&2
    exit 1
  fi
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; then
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
