# What the scripts that drive pelun.exe under wine share (sourced, with
# `zip`, `display_dir`, `work` and `testsite` set): skipping (exit status 77)
# without the zip, a display, xdotool or xclip; the display and the Japanese
# locale; the zip unpacked into WORK/prog; the stand-in site started
# (`site_connect_to`, `site_ca_file`; PELUN_CONNECT_TO and PELUN_CA_FILE set
# for wine) and ended with the program on exit; and the helpers below.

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
site_connect_to=$(sed -n 's/.*connect-to=\([^ ]*\).*/\1/p' "$work/site.out")
site_ca_file=$(sed -n 's/.*ca-file=\([^ ]*\).*/\1/p' "$work/site.out")
export PELUN_CONNECT_TO="$site_connect_to" PELUN_CA_FILE="Z:${site_ca_file//\//\\}"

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
# Alt+R on the window `main`, waiting for the save dialog (`dialog`); once
# more on the window when the key went elsewhere (a busy machine).
save_dialog() {
  key alt+r
  if ! dialog=$(window_named "取得情報の保存先を指定してください" 20); then
    xdotool windowfocus --sync "$main" 2>/dev/null || true
    key alt+r
    dialog=$(window_named "取得情報の保存先を指定してください" 30) || fail "no save dialog"
  fi
  sleep 1
}
# A path for the save dialog's name field, pasted (typing Japanese through
# xdotool drops characters).
paste_path() {
  printf '%s' "Z:${1//\//\\}" | xclip -selection clipboard -loops 3 >/dev/null 2>&1
  xdotool key --delay 80 ctrl+a BackSpace ctrl+v
  sleep 0.5
}
# Waits for pelun.exe (`wine_pid`) to end, and for its exit status 0.
end_window() {
  for _ in $(seq 1 300); do kill -0 "$wine_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$wine_pid" 2>/dev/null; then fail "the window did not close"; fi
  wait "$wine_pid" || fail "pelun.exe ended with $?"
  wine_pid=""
}
# Waits up to $2 seconds for no window to be titled exactly $1.
window_gone() {
  local name=$1 limit=${2:-30}
  for _ in $(seq 1 $((limit * 10))); do
    xdotool search --name "^$name\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
# The bytes written so far: the file, or the file beside it before its first row.
written() {
  local bytes=0 f
  for f in "$1" "$1.part"; do
    if [ -f "$f" ]; then bytes=$((bytes + $(stat -c %s "$f"))); fi
  done
  echo "$bytes"
}
