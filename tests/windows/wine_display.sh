#!/usr/bin/env bash
# The display and the Japanese locale for the Windows window's tests: wine
# needs a display to make a window, and its own dialogs speak Japanese and
# show Japanese file names only in a Japanese locale.
#
#   wine_display.sh start DIR   Xvfb on a free display, its number in
#                               DIR/display; the locale ja_JP.UTF-8 built
#                               into DIR/locale (found through LOCPATH), the
#                               system left unchanged
#   wine_display.sh stop DIR    ends wine's server for WINEPREFIX, then Xvfb
#
# Without Xvfb, DIR/display stays empty and the window's tests skip.
set -euo pipefail
what=$1
dir=$2
mkdir -p "$dir"

case "$what" in
  start)
    : >"$dir/display"
    if [ -f "$dir/xvfb.pid" ] && kill -0 "$(cat "$dir/xvfb.pid")" 2>/dev/null; then
      kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
    fi
    rm -f "$dir/xvfb.pid"
    if [ ! -d "$dir/locale/ja_JP.UTF-8" ] && command -v localedef >/dev/null 2>&1; then
      mkdir -p "$dir/locale"
      localedef -i ja_JP -f UTF-8 "$dir/locale/ja_JP.UTF-8" >/dev/null 2>&1 ||
        { rm -rf "$dir/locale/ja_JP.UTF-8"; echo "localedef could not build ja_JP.UTF-8: wine speaks English"; }
    fi
    if ! command -v Xvfb >/dev/null 2>&1; then
      echo "Xvfb not found: the window's tests skip"
      exit 0
    fi
    # Xvfb picks a free display and writes its number to fd 3.
    exec 3>"$dir/display.tmp"
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$dir/xvfb.log" 2>&1 </dev/null &
    echo $! >"$dir/xvfb.pid"
    exec 3>&-
    for _ in $(seq 1 100); do
      [ -s "$dir/display.tmp" ] && break
      sleep 0.1
    done
    if [ ! -s "$dir/display.tmp" ]; then
      echo "Xvfb did not start (see $dir/xvfb.log)" >&2
      exit 1
    fi
    tr -d '\n' <"$dir/display.tmp" >"$dir/display"
    rm -f "$dir/display.tmp"
    echo "display :$(cat "$dir/display")"
    ;;
  stop)
    # A wineserver left running in the prefix breaks later runs in it.
    if command -v wineserver >/dev/null 2>&1 && [ -n "${WINEPREFIX:-}" ]; then
      wineserver -k 2>/dev/null || true
    fi
    if [ -f "$dir/xvfb.pid" ]; then
      kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
      rm -f "$dir/xvfb.pid"
    fi
    : >"$dir/display"
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
