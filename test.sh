#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
#
#   ./test.sh              build/test, the whole suite (plus a short fuzz
#                          smoke run of every fuzz target when clang is there,
#                          and the Windows zip with its tests under wine)
#   ./test.sh --sanitize   build/sanitize with AddressSanitizer and
#                          UndefinedBehaviorSanitizer, the whole suite
#   ./test.sh --tsan       build/tsan with ThreadSanitizer, the engine tests
#                          (the job is stopped from another thread there)
#
# Exit status is that of the tests.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD

mode=${1:-}
case "$mode" in
  ""|--sanitize|--tsan) ;;
  *) echo "usage: $0 [--sanitize|--tsan]" >&2; exit 2 ;;
esac

./scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc 2>/dev/null || echo 2)

case "$mode" in
  "")
    build=build/test
    # The fuzz smoke run comes first, so that CTest's summary closes the run.
    if command -v clang++ >/dev/null 2>&1; then
      ./scripts/fuzz.sh --smoke
    else
      echo "clang++ not found: fuzz smoke run skipped"
    fi
    ./scripts/build.sh "$build" RelWithDebInfo
    # The Windows zip, whose pelun-cli.exe the wine tests run.
    if command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 && command -v wine >/dev/null 2>&1; then
      ./scripts/build-windows.sh "$build"
    else
      echo "mingw-w64 or wine not found: Windows build and its tests skipped"
    fi
    cd "$build"
    exec ctest --output-on-failure --timeout 600 -j "$jobs"
    ;;
  --sanitize)
    build=build/sanitize
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export LSAN_OPTIONS="suppressions=$root/tests/sanitize/lsan.supp:print_suppressions=0"
    ./scripts/build.sh "$build" Debug -DPELUN_SANITIZE=ON
    cd "$build"
    exec ctest --output-on-failure --timeout 900 -j "$jobs"
    ;;
  --tsan)
    build=build/tsan
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitize/tsan.supp"
    ./scripts/build.sh "$build" RelWithDebInfo -DPELUN_TSAN=ON -DPELUN_BUILD_UI=OFF
    # Some kernels randomise mappings more than this ThreadSanitizer accepts;
    # running without address randomisation avoids "unexpected memory mapping".
    runner=()
    if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
      runner=(setarch "$(uname -m)" -R)
    fi
    cd "$build/bin"
    exec "${runner[@]}" ./pelun_engine_tests
    ;;
esac
