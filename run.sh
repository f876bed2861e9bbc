#!/usr/bin/env bash
# Installs what is missing, builds what the window needs and opens it.
#   ./run.sh          the window, against the real site
#   ./run.sh --demo   the window against the local stand-in site and its
#                     sample data (no internet needed), which answers as the
#                     site's public record shows it; the stand-in stops when
#                     the window closes
#
# Where it builds: in build/test when ./test.sh has made that folder (its
# programs are reused, and only what changed since is built again), else in
# build/release (Release, without the tests). Either way only the window, the
# area database and, for --demo, the stand-in site are built; make does the
# rest, so a second start builds nothing that is up to date.
set -euo pipefail
cd "$(dirname "$0")"

demo=0
if [ "${1:-}" = "--demo" ]; then
  demo=1
  shift
fi

./scripts/install-deps.sh
targets=(pelun)
[ "$demo" -eq 1 ] && targets+=(testsite)
if [ -f build/test/CMakeCache.txt ]; then
  build=build/test
  echo "Building ${targets[*]} in $build (the folder of ./test.sh)"
  if command -v ccache >/dev/null 2>&1; then export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true; fi
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}"
else
  build=build/release
  echo "Building ${targets[*]} in $build (Release; the first time takes some minutes)"
  ./scripts/build.sh "$build" Release -DPELUN_BUILD_TESTS=OFF --target "${targets[@]}"
fi
if [ ! -x "$build/bin/pelun" ]; then
  echo "The window was not built (is Qt 6 missing?)." >&2
  exit 1
fi
if [ "$demo" -eq 0 ]; then
  exec "$build/bin/pelun" "$@"
fi

# The stand-in site on free loopback ports, its test certificates in a folder
# of its own.
work=$(mktemp -d "${TMPDIR:-/tmp}/pelun-demo-XXXXXX")
"$build/bin/testsite" --https-port 0 --http-port 0 --cert-dir "$work/certs" --shape public-record >"$work/site.out" 2>"$work/site.err" &
site=$!
cleanup() {
  kill "$site" 2>/dev/null || true
  wait "$site" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

line=""
for _ in $(seq 1 300); do
  line=$(head -n 1 "$work/site.out" 2>/dev/null || true)
  case "$line" in *ca-file=*) break ;; esac
  if ! kill -0 "$site" 2>/dev/null; then
    echo "The stand-in site did not start:" >&2
    cat "$work/site.err" >&2
    exit 1
  fi
  sleep 0.1
done
case "$line" in *ca-file=*) ;; *) echo "The stand-in site did not report its ports." >&2; exit 1 ;; esac

connect_to=$(sed -n 's/.*connect-to=\([^ ]*\).*/\1/p' <<<"$line")
ca_file=$(sed -n 's/.*ca-file=\(.*\)$/\1/p' <<<"$line")
echo "Stand-in site: $line"
status=0
PELUN_CONNECT_TO="$connect_to" PELUN_CA_FILE="$ca_file" "$build/bin/pelun" "$@" || status=$?
exit "$status"
