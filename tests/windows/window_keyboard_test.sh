#!/usr/bin/env bash
# pelun.exe from the Windows zip under wine, reached by keyboard as a user
# does (xdotool on the tests' Xvfb display, the Japanese locale): a second
# start ends at once; two prefectures ticked with the space key; Alt+R, the
# save dialog with a Japanese file name pasted, the completion question
# answered No; Alt+F4 saves the settings. A picture of the window is kept as
# WORK/pelun-window.png.
#
#   window_keyboard_test.sh ZIP DISPLAY_DIR WORK TESTSITE
#
# Exit status 77 (skipped) without the zip, a display or xdotool.
set -euo pipefail
zip=$1
display_dir=$2
work=$3
testsite=$4

skip() { echo "skipped: $*"; exit 77; }
[ -f "$zip" ] || skip "$zip is missing: run scripts/build-windows.sh"
display=$(cat "$display_dir/display" 2>/dev/null || true)
[ -n "$display" ] || skip "no display for wine (Xvfb missing)"
command -v xdotool >/dev/null 2>&1 || skip "xdotool not found"
command -v xclip >/dev/null 2>&1 || skip "xclip not found"

export DISPLAY=":$display"
if [ -d "$display_dir/locale/ja_JP.UTF-8" ]; then
  export LOCPATH="$display_dir/locale" LC_ALL=ja_JP.UTF-8
fi
# The zip's pelun.exe keeps its 300 ms pause whatever the environment says
# (no PELUN_PAUSE_MS): the job of 123 businesses takes about 40 s.

rm -rf "$work"
mkdir -p "$work/prog"
(cd "$work/prog" && cmake -E tar xf "$zip")

site_pid=""
wine_pid=""
cleanup() {
  [ -n "$wine_pid" ] && kill "$wine_pid" 2>/dev/null || true
  [ -n "$site_pid" ] && kill "$site_pid" 2>/dev/null || true
}
trap cleanup EXIT

"$testsite" --cert-dir "$work/certs" >"$work/site.out" 2>"$work/site.err" &
site_pid=$!
for _ in $(seq 1 100); do grep -q connect-to "$work/site.out" 2>/dev/null && break; sleep 0.1; done
PELUN_CONNECT_TO=$(sed -n 's/.*connect-to=\([^ ]*\).*/\1/p' "$work/site.out")
ca_file=$(sed -n 's/.*ca-file=\([^ ]*\).*/\1/p' "$work/site.out")
export PELUN_CONNECT_TO PELUN_CA_FILE="Z:${ca_file//\//\\}"

fail() {
  echo "FAIL: $*" >&2
  xwd -root -silent 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng >"$work/failure.png" 2>/dev/null || true
  exit 1
}
# The window whose title is exactly $1, waiting up to $2 seconds.
window_named() {
  local name=$1 limit=${2:-30} id=""
  for _ in $(seq 1 $((limit * 10))); do
    id=$(xdotool search --name "^$name\$" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
key() { xdotool key --delay 80 "$@"; sleep 0.2; }
# Waits up to $2 seconds for no window to be titled exactly $1.
window_gone() {
  local name=$1 limit=${2:-30}
  for _ in $(seq 1 $((limit * 10))); do
    xdotool search --name "^$name\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
# The save dialog's file name: pasted (typing Japanese through xdotool drops
# characters), then Return.
name_file() {
  printf '%s' "Z:${1//\//\\}" | xclip -selection clipboard -loops 3 >/dev/null 2>&1
  xdotool key --delay 80 ctrl+a BackSpace ctrl+v
  sleep 0.5
  key Return
}
# The bytes written so far: the file, or the file beside it before its first row.
written() {
  local bytes=0 f
  for f in "$1" "$1.part"; do
    if [ -f "$f" ]; then bytes=$((bytes + $(stat -c %s "$f"))); fi
  done
  echo "$bytes"
}

wine "$work/prog/pelun.exe" >"$work/pelun.out" 2>&1 &
wine_pid=$!
main=$(window_named Pelun 60) || fail "no window titled Pelun"
# The start-up step (the settings) has run once the area list is drawn.
sleep 3

# A second start ends at once with status 1, showing nothing.
set +e
timeout 60 wine "$work/prog/pelun.exe" >/dev/null 2>&1
second=$?
set -e
[ "$second" -eq 1 ] || fail "a second start ended with $second, not 1"

xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
sleep 0.5
# chkArea has the focus: Tab to cmbArea, Tab to the area list (北海道
# selected); space ticks it; twelve rows down, 東京都, ticked.
key Tab Tab space
for _ in $(seq 1 12); do key Down; done
key space
sleep 0.5
xwd -id "$main" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$work/pelun-window.png"

key alt+r
if ! dialog=$(window_named "取得情報の保存先を指定してください" 20); then
  # The key went elsewhere (a busy machine): once more, on the window.
  xdotool windowfocus --sync "$main" 2>/dev/null || true
  key alt+r
  dialog=$(window_named "取得情報の保存先を指定してください" 30) || fail "no save dialog"
fi
sleep 1
out="$work/prog/北海道と東京都.csv"
name_file "$out"
if ! window_gone "取得情報の保存先を指定してください" 15; then
  # A key lost on a busy machine: the name and Return once more, on the dialog.
  xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  sleep 0.5
  name_file "$out"
  window_gone "取得情報の保存先を指定してください" 30 || fail "the save dialog stays open"
fi

# The run: waited for as long as it moves on (a slow machine), not as long
# as it stands still (a run that hangs) or has ended without the question.
question=""
last=-1
still=0
while [ -z "$question" ]; do
  question=$(window_named "処理確認" 5) && break
  kill -0 "$wine_pid" 2>/dev/null || fail "pelun.exe ended before the completion question"
  now=$(written "$out")
  if [ "$now" -ne "$last" ]; then
    last=$now
    still=0
  else
    still=$((still + 5))
    [ "$still" -lt 120 ] || fail "no completion question, and nothing written for 120 s ($now bytes)"
  fi
done
xdotool windowfocus --sync "$question" 2>/dev/null || true
key n
if ! window_gone "処理確認" 10; then
  xdotool windowfocus --sync "$question" 2>/dev/null || true
  key n
  window_gone "処理確認" 30 || fail "the completion question stays after No"
fi
sleep 1
[ -s "$out" ] || fail "no CSV at $out"
rows=$(($(grep -c $'\r$' "$out") - 1))
[ "$rows" -eq 123 ] || fail "$rows rows, not 123"

xdotool windowfocus --sync "$main" 2>/dev/null || true
key alt+F4
for _ in $(seq 1 100); do kill -0 "$wine_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$wine_pid" 2>/dev/null; then fail "the window did not close"; fi
wait "$wine_pid" || fail "pelun.exe ended with $?"
wine_pid=""
[ -f "$work/prog/db/pelun.ini" ] || fail "closing did not save the settings"
grep -q $'^Area=1000000000001' "$work/prog/db/pelun.ini" || fail "the settings do not hold the two prefectures"
echo "ok: $rows rows, settings saved, picture in $work/pelun-window.png"
