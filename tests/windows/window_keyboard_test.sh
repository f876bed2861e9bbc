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

. "$(dirname "$0")/wine_window.sh"
# The zip's pelun.exe keeps its 300 ms pause whatever the environment says
# (no PELUN_PAUSE_MS): the job of 123 businesses takes about 40 s.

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

save_dialog
out="$work/prog/北海道と東京都.csv"
paste_path "$out"
key Return
if ! window_gone "取得情報の保存先を指定してください" 15; then
  # A key lost on a busy machine: the name and Return once more, on the dialog.
  xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  sleep 0.5
  paste_path "$out"
  key Return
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
end_window
[ -f "$work/prog/db/pelun.ini" ] || fail "closing did not save the settings"
grep -q $'^Area=1000000000001' "$work/prog/db/pelun.ini" || fail "the settings do not hold the two prefectures"
echo "ok: $rows rows, settings saved, picture in $work/pelun-window.png"
