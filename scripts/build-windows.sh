#!/usr/bin/env bash
# Cross-builds the core, the window pelun.exe and pelun-cli.exe for Windows
# (x86-64, mingw-w64) and makes
#   build/windows/pelun-windows.zip  portable: pelun.exe, pelun-cli.exe,
#                                    db/pelun_data.db, README.txt and the
#                                    licence files
#   build/windows/pelun-setup.exe    the per-user installer (NSIS)
# The window's scenario build, pelun-scenarios.exe, stays in
# build/windows-cross/bin for the tests.
#
#   scripts/build-windows.sh [HOST_BUILD_DIR]
#
# HOST_BUILD_DIR is a build folder for this machine whose tools/make_area_db
# makes the area database (the file is the same on every platform); without
# it, build/windows-host is configured and only that tool is built there.
#
# libcurl (HTTP only, Schannel), SQLite, libxlsxwriter, libxml2 (for its
# HTML parser and the workbook's sheets) and minizip (reading a workbook) are built for Windows from the Debian source packages once
# (zlib is Debian's libz-mingw-w64-dev) (the header-only CLI11 and nlohmann-json are
# the machine's copies), into build/windows-deps/, and reused while
# they are there. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
host_build=${1:-build/windows-host}
case "$host_build" in /*) ;; *) host_build=$root/$host_build ;; esac

deps=$root/build/windows-deps
prefix=$deps/prefix
cross=$root/build/windows-cross
out=$root/build/windows
toolchain=$root/scripts/windows/mingw-w64-x86_64.cmake
jobs=$(nproc 2>/dev/null || echo 2)

./scripts/install-deps.sh

SUDO=""
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then SUDO="sudo"; fi

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

step() { echo "build-windows: $*" >&2; }

# Runs a command with its output in LOG, shown only when it fails.
logged() {
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "build-windows: failed: $* (whole output in $log)" >&2
    exit 1
  fi
}

# apt-get source needs source entries. They are made from the machine's own
# package entries (the same archives, Types: deb-src), never written here.
enable_source_entries() {
  if [ -n "$(apt-cache showsrc curl 2>/dev/null | head -1)" ]; then return; fi
  step "adding source entries next to the machine's package entries"
  local tmp
  tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    case "$f" in */pelun-deb-src.sources) continue ;; esac
    # Every stanza that lists binary packages, once more for the sources.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ {
           sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f" >>"$tmp"
  done
  if [ -s "$tmp" ]; then
    $SUDO install -m 0644 "$tmp" /etc/apt/sources.list.d/pelun-deb-src.sources
  fi
  if [ -f /etc/apt/sources.list ] && grep -Eq '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list; then
    sed -n -E 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$tmp"
    $SUDO install -m 0644 "$tmp" /etc/apt/sources.list.d/pelun-deb-src.list
  fi
  rm -f "$tmp"
  $SUDO apt-get update >/dev/null || true
  if [ -z "$(apt-cache showsrc curl 2>/dev/null | head -1)" ]; then
    echo "build-windows: no source entries for curl after apt-get update" >&2
    exit 1
  fi
}

# The unpacked Debian source of PACKAGE in build/windows-deps/src.
debian_source() {
  local package=$1 dir
  mkdir -p "$deps/src"
  dir=$(find "$deps/src" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -1)
  if [ -z "$dir" ]; then
    enable_source_entries
    # The newest version first; a mirror that has lost it (a security
    # update's source gone from its pool) leaves the older ones to try.
    local version ok=""
    for version in "" $(apt-cache showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -ru); do
      if (cd "$deps/src" && apt-get source "$package${version:+=$version}" >"$deps/$package-source.log" 2>&1); then
        ok=1
        break
      fi
    done
    [ -n "$ok" ] || { tail -n 20 "$deps/$package-source.log" >&2; echo "build-windows: no source of $package" >&2; exit 1; }
    dir=$(find "$deps/src" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -1)
  fi
  [ -n "$dir" ] || { echo "build-windows: no source of $package" >&2; exit 1; }
  echo "$dir"
}

build_curl() {
  [ -f "$prefix/lib/libcurl.a" ] && [ -f "$deps/curl.done" ] && return
  step "building libcurl for Windows (HTTP only, Schannel): a few minutes, once"
  local src
  src=$(debian_source curl)
  rm -rf "$deps/build/curl"
  logged "$deps/curl-configure.log" \
  cmake -S "$src" -B "$deps/build/curl" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${launcher[@]}" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
    -DCURL_USE_GSSAPI=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_UNIX_SOCKETS=OFF \
    -DCURL_DISABLE_NTLM=ON -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_DOH=ON
  logged "$deps/curl-build.log" cmake --build "$deps/build/curl" -j "$jobs"
  logged "$deps/curl-install.log" cmake --install "$deps/build/curl"
  touch "$deps/curl.done"
}

build_sqlite() {
  [ -f "$prefix/lib/libsqlite3.a" ] && [ -f "$deps/sqlite.done" ] && return
  step "building SQLite for Windows, once"
  local src
  src=$(debian_source sqlite3)
  mkdir -p "$deps/build/sqlite" "$prefix/lib" "$prefix/include"
  # The single-file source is made on this machine, then compiled for Windows.
  if [ ! -f "$deps/build/sqlite/sqlite3.c" ]; then
    (cd "$deps/build/sqlite" && logged "$deps/sqlite-configure.log" "$src/configure" --disable-tcl &&
      logged "$deps/sqlite-make.log" make sqlite3.c)
  fi
  (cd "$deps/build/sqlite" &&
    logged "$deps/sqlite-compile.log" x86_64-w64-mingw32-gcc-posix -O2 -DSQLITE_THREADSAFE=1 \
      -DSQLITE_OMIT_LOAD_EXTENSION -c sqlite3.c -o sqlite3.o &&
    rm -f libsqlite3.a && x86_64-w64-mingw32-ar rcs libsqlite3.a sqlite3.o)
  cp "$deps/build/sqlite/libsqlite3.a" "$prefix/lib/"
  cp "$deps/build/sqlite/sqlite3.h" "$deps/build/sqlite/sqlite3ext.h" "$prefix/include/"
  touch "$deps/sqlite.done"
}

# libxlsxwriter with the parts it carries (minizip, tmpfileplus, the dtoa
# that writes numbers whatever the locale), compiled file by file. On MinGW
# the library's code leaves its Win32 file handling out ("#undef _WIN32") and
# opens files with the ANSI fopen, which spoils a Japanese file name; here it
# is compiled with it: UTF-8 names through _wfopen and minizip's iowin32.
build_xlsxwriter() {
  [ -f "$prefix/lib/libxlsxwriter.a" ] && [ -f "$deps/xlsxwriter.done" ] && return
  step "building libxlsxwriter for Windows, once"
  local src b f objs=()
  src=$(debian_source libxlsxwriter)
  b=$deps/build/xlsxwriter
  rm -rf "$b"
  mkdir -p "$b/obj" "$prefix/lib" "$prefix/include"
  cp -r "$src/src" "$src/include" "$src/third_party" "$b/"
  sed -i '/^#ifdef __MINGW32__$/,/^#endif$/{/^#undef _WIN32$/d}' "$b/src/packager.c" "$b/src/utility.c"
  for f in "$b"/src/*.c "$b"/third_party/minizip/ioapi.c "$b"/third_party/minizip/zip.c \
           "$b"/third_party/minizip/iowin32.c "$b"/third_party/tmpfileplus/tmpfileplus.c \
           "$b"/third_party/dtoa/emyg_dtoa.c; do
    objs+=("$b/obj/$(basename "${f%.c}").o")
    logged "$deps/xlsxwriter-compile.log" x86_64-w64-mingw32-gcc-posix -O2 -DUSE_NO_MD5 -DUSE_DTOA_LIBRARY \
      -DNOCRYPT -DNOUNCRYPT -I"$b/include" -c "$f" -o "${objs[-1]}"
  done
  rm -f "$b/libxlsxwriter.a"
  x86_64-w64-mingw32-ar rcs "$b/libxlsxwriter.a" "${objs[@]}"
  cp "$b/libxlsxwriter.a" "$prefix/lib/"
  cp -r "$b/include/xlsxwriter.h" "$b/include/xlsxwriter" "$prefix/include/"
  touch "$deps/xlsxwriter.done"
}

# libxml2 for its HTML parser: a static library without the parts that
# reach out (HTTP, FTP, modules) or need other libraries (iconv, zlib, lzma).
# Its pkg-config file lands in the prefix, where the build looks.
build_libxml2() {
  [ -f "$prefix/lib/libxml2.a" ] && [ -f "$deps/libxml2.done" ] && return
  step "building libxml2 for Windows, once"
  local src
  src=$(debian_source libxml2)
  rm -rf "$deps/build/libxml2"
  logged "$deps/libxml2-configure.log" \
  cmake -S "$src" -B "$deps/build/libxml2" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${launcher[@]}" -DBUILD_SHARED_LIBS=OFF \
    -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF \
    -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_MODULES=OFF -DLIBXML2_WITH_PYTHON=OFF \
    -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_CATALOG=OFF -DLIBXML2_WITH_DEBUG=OFF
  logged "$deps/libxml2-build.log" cmake --build "$deps/build/libxml2" -j "$jobs"
  logged "$deps/libxml2-install.log" cmake --install "$deps/build/libxml2"
  touch "$deps/libxml2.done"
}

# minizip's reader (unzip.c, ioapi.c) from Debian's zlib source, for reading
# a workbook back. Named libpelun_minizip, its headers in include/pelun_minizip,
# so that it cannot meet the minizip inside libxlsxwriter.a; the two ioapi.o
# are the same code, and the linker takes one.
build_minizip() {
  [ -f "$prefix/lib/libpelun_minizip.a" ] && [ -f "$deps/minizip.done" ] && return
  step "building minizip for Windows, once"
  local src b f objs=()
  src=$(debian_source zlib)
  b=$deps/build/minizip
  rm -rf "$b"
  mkdir -p "$b" "$prefix/lib" "$prefix/include/pelun_minizip"
  for f in unzip ioapi; do
    objs+=("$b/$f.o")
    logged "$deps/minizip-compile.log" x86_64-w64-mingw32-gcc-posix -O2 -DNOCRYPT -DNOUNCRYPT \
      -I"$src/contrib/minizip" -c "$src/contrib/minizip/$f.c" -o "$b/$f.o"
  done
  rm -f "$b/libpelun_minizip.a"
  x86_64-w64-mingw32-ar rcs "$b/libpelun_minizip.a" "${objs[@]}"
  cp "$b/libpelun_minizip.a" "$prefix/lib/"
  cp "$src/contrib/minizip/unzip.h" "$src/contrib/minizip/ioapi.h" "$prefix/include/pelun_minizip/"
  touch "$deps/minizip.done"
}

# Header-only libraries: the machine's copy of the headers, with a package
# file that points at them from inside the Windows prefix.
#   place_headers PACKAGE TARGET HEADER_FOLDER
place_headers() {
  local package=$1 target=$2 folder=$3
  [ -f "$prefix/lib/cmake/$package/${package}Config.cmake" ] && return
  mkdir -p "$prefix/include" "$prefix/lib/cmake/$package"
  cp -r "/usr/include/$folder" "$prefix/include/"
  cat >"$prefix/lib/cmake/$package/${package}Config.cmake" <<EOF
if(NOT TARGET $target)
  add_library($target INTERFACE IMPORTED)
  get_filename_component(_include "\${CMAKE_CURRENT_LIST_DIR}/../../../include" ABSOLUTE)
  set_target_properties($target PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "\${_include}")
endif()
EOF
}

host_make_area_db() {
  local tool=$host_build/tools/make_area_db
  if [ ! -x "$tool" ]; then
    step "building make_area_db for this machine in $host_build"
    mkdir -p "$host_build"
    logged "$host_build/configure.log" cmake -S . -B "$host_build" -DCMAKE_BUILD_TYPE=Release \
      -DPELUN_BUILD_UI=OFF -DPELUN_BUILD_TESTS=OFF "${launcher[@]}"
  fi
  # Brought up to date either way (the folder may be another build's).
  logged "$deps/make_area_db.log" cmake --build "$host_build" --target make_area_db -j "$jobs"
  echo "$tool"
}

mkdir -p "$deps"
build_curl
build_sqlite
build_xlsxwriter
build_libxml2
build_minizip
place_headers CLI11 CLI11::CLI11 CLI
place_headers nlohmann_json nlohmann_json::nlohmann_json nlohmann
tool=$(host_make_area_db)

step "cross-building pelun.exe and pelun-cli.exe"
mkdir -p "$cross"
logged "$cross/configure.log" cmake -S . -B "$cross" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DPELUN_WINDOWS_DEPS="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DPELUN_BUILD_UI=OFF -DPELUN_BUILD_TESTS=OFF \
  -DPELUN_HOST_MAKE_AREA_DB="$tool" "${launcher[@]}"
cmake --build "$cross" --target pelun-cli pelun pelun-scenarios pelun_area_db -j "$jobs"

version=$(sed -n 's/^project(pelun VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# A text file as Notepad and every editor on Windows read it: UTF-8 with a
# byte order mark, CR LF.
windows_text() {
  printf '\xEF\xBB\xBF' >"$2"
  sed 's/\r$//; s/$/\r/' "$1" >>"$2"
}

# The files both packages carry, the licence and the notices among them.
stage_common() {
  local stage=$1
  x86_64-w64-mingw32-strip -o "$stage/pelun.exe" "$cross/bin/pelun.exe"
  x86_64-w64-mingw32-strip -o "$stage/pelun-cli.exe" "$cross/bin/pelun-cli.exe"
  windows_text scripts/windows/README.txt "$stage/README.txt"
  windows_text LICENSE "$stage/LICENSE.txt"
  windows_text THIRD-PARTY-NOTICES.txt "$stage/THIRD-PARTY-NOTICES.txt"
}

step "packing build/windows/pelun-windows.zip"
stage=$out/pelun-windows
rm -rf "$stage" "$out/pelun-windows.zip" "$out/pelun-cli" "$out/pelun-cli-windows.zip"
mkdir -p "$stage/db"
stage_common "$stage"
cp "$cross/bin/db/pelun_data.db" "$stage/db/"
(cd "$stage" && find . -type f | sed 's|^\./||' | sort >"$out/pelun-windows.list" &&
  cmake -E tar cf "$out/pelun-windows.zip" --format=zip --files-from="$out/pelun-windows.list")

step "making build/windows/pelun-setup.exe"
setup_stage=$out/pelun-setup
rm -rf "$setup_stage" "$out/pelun-setup.exe"
mkdir -p "$setup_stage/data"
stage_common "$setup_stage"
cp "$cross/bin/db/pelun_data.db" "$setup_stage/data/"
logged "$out/makensis.log" makensis -V2 -INPUTCHARSET UTF8 -DSTAGE="$setup_stage" -DOUTFILE="$out/pelun-setup.exe" \
  -DVERSION="$version" packaging/windows/pelun.nsi
step "done: $out/pelun-windows.zip, $out/pelun-setup.exe"
