#!/usr/bin/env bash
# libFuzzer runs (clang only), in build/fuzz.
#
#   scripts/fuzz.sh TARGET SECONDS   fuzz one target for SECONDS seconds
#   scripts/fuzz.sh --list           the targets
#   scripts/fuzz.sh --smoke          every target for a short fixed number of
#                                    runs over the seeds and the kept cases
#
# TARGET is a name from --list (text, engine, city_page, ...). Seeds come from
# tests/fuzz/corpus/pages (pages of the stand-in site) and
# tests/fuzz/corpus/TARGET (kept crash cases, run first); new inputs go to
# build/fuzz/corpus/TARGET and crashes to build/fuzz/artifacts/TARGET.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build/fuzz
smoke_runs=${PELUN_FUZZ_SMOKE_RUNS:-3000}

usage() { sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
[ $# -ge 1 ] || usage

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ is needed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

configure_and_build() {
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  # Every library is compiled with coverage and the sanitizers, so the fuzzer
  # sees the code it drives. Leaks of the build-time tools are not our topic.
  export ASAN_OPTIONS=detect_leaks=0
  CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DPELUN_FUZZ=ON -DPELUN_BUILD_UI=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer" \
    >/dev/null
  cmake --build "$build" --target pelun_fuzzers -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
  unset ASAN_OPTIONS
}

targets() {
  cat "$build/fuzz-targets.txt"
}

# run TARGET libFuzzer-options...
run() {
  local t=$1; shift
  local bin=$build/fuzz/pelun_${t}_fuzz
  grep -qx "$t" "$build/fuzz-targets.txt" && [ -x "$bin" ] ||
    { echo "fuzz.sh: no target '$t' (try --list)" >&2; exit 2; }
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  local seeds=("$root/tests/fuzz/corpus/pages")
  [ -d "$root/tests/fuzz/corpus/$t" ] && seeds=("$root/tests/fuzz/corpus/$t" "${seeds[@]}")
  "$bin" -timeout=20 -rss_limit_mb=2048 -max_len=1048576 -print_final_stats=0 \
    -artifact_prefix="$build/artifacts/$t/" "$@" "$build/corpus/$t" "${seeds[@]}"
}

configure_and_build

case "$1" in
  --list) targets ;;
  --smoke)
    status=0
    for t in $(targets); do
      echo "== fuzz smoke: $t ($smoke_runs runs)"
      if ! run "$t" -runs="$smoke_runs" -seed=1 >"$build/smoke-$t.log" 2>&1; then
        tail -40 "$build/smoke-$t.log"
        status=1
      fi
    done
    exit $status
    ;;
  -*) usage ;;
  *)
    [ $# -eq 2 ] || usage
    run "$1" -max_total_time="$2"
    ;;
esac
