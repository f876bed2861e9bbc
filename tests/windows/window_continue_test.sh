#!/usr/bin/env bash
# pelun.exe from the Windows zip under wine, driven by keyboard as a user
# does (xdotool on the tests' Xvfb display, the Japanese locale), with the
# real pause between requests: 東京都 started, the program closed part-way
# (Alt+F4, Yes); the program started again, Alt+R, the save dialog's proposed
# file accepted with Enter, Yes to continuing; the file ends byte-equal to
# pelun-cli's for 東京都. A picture of the question is kept as
# WORK/continue-question.png.
#
#   window_continue_test.sh ZIP DISPLAY_DIR WORK TESTSITE PELUN_CLI
#
# Exit status 77 (skipped) without the zip, a display or xdotool.
set -euo pipefail
zip=$1
display_dir=$2
work=$3
testsite=$4
cli=$5

# The program's own pause (300 ms) between requests.
unset PELUN_PAUSE_MS
. "$(dirname "$0")/wine_window.sh"

# pelun-cli's file for the same conditions.
PELUN_CONNECT_TO="$site_connect_to" PELUN_CA_FILE="$site_ca_file" PELUN_PAUSE_MS=0 \
  "$cli" -o "$work/cli.csv" --pref 東京都 --quiet || fail "pelun-cli"

gone() {
  for _ in $(seq 1 300); do xdotool getwindowname "$1" >/dev/null 2>&1 || return 0; sleep 0.1; done
  return 1
}
rows() { [ -f "$1" ] && echo $(($(grep -c $'\r$' "$1") - 1)) || echo 0; }
start_window() {
  wine "$work/prog/pelun.exe" >>"$work/pelun.out" 2>&1 &
  wine_pid=$!
  main=$(window_named Pelun 60) || fail "no window titled Pelun"
  sleep 3  # the start-up step (the settings) has run once the list is drawn
  xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
  sleep 0.5
}
out="$work/prog/東京都.csv"

# 1. 東京都 (Tab to the area list, twelve rows down, space), Alt+R, the file
#    named by paste, Enter; closed once some rows are written.
start_window
key Tab Tab
for _ in $(seq 1 12); do key Down; done
key space
save_dialog
paste_path "$out"
key Return
for _ in $(seq 1 600); do [ "$(rows "$out")" -ge 5 ] && break; sleep 0.1; done
[ "$(rows "$out")" -ge 5 ] || fail "no rows written"
xdotool windowfocus --sync "$main" 2>/dev/null || true
key alt+F4
closing=$(window_named "終了確認" 30) || fail "no question on closing during the run"
xdotool windowfocus --sync "$closing" 2>/dev/null || true
key y
end_window
kept=$(rows "$out")
[ "$kept" -lt 120 ] || fail "the run was not stopped part-way ($kept rows)"
[ -f "$out.pelun.json" ] || fail "no record beside the stopped run's file"
grep -q '^OutputFile=' "$work/prog/db/pelun.ini" || fail "the settings do not remember the file"

# 2. Started again: Alt+R, Enter on the file the dialog proposes, Yes.
start_window
save_dialog
key Return
question=$(window_named "処理確認" 30) || fail "no question to continue (the dialog asked to replace the file?)"
sleep 1
xwd -id "$question" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$work/continue-question.png" || true
xdotool windowfocus --sync "$question" 2>/dev/null || true
key y
gone "$question" || fail "the question stayed"
done_question=$(window_named "処理確認" 180) || fail "no completion question"
xdotool windowfocus --sync "$done_question" 2>/dev/null || true
key n
sleep 1
cmp -s "$out" "$work/cli.csv" || fail "the continued file differs from pelun-cli's ($(rows "$out") rows, pelun-cli $(rows "$work/cli.csv"))"
[ ! -f "$out.pelun.json" ] || fail "a record stays beside the finished file"

xdotool windowfocus --sync "$main" 2>/dev/null || true
key alt+F4
end_window
echo "ok: stopped at $kept rows, continued to pelun-cli's 120 rows; picture in $work/continue-question.png"
