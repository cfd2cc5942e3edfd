#!/usr/bin/env bash
# Makes a picture of the window for the README: starts it on a virtual X
# server of the given size with a small CP932 sales export as its input,
# turns "First line is a header" on, picks a key and an item column from
# the preview, chooses the output with the save dialog and photographs the
# window; then runs EXECUTE and prints the output.
#   docs/make_screenshot.sh build/ui/kelvorin docs/window.png 1920x1080
#   docs/make_screenshot.sh build/ui/kelvorin docs/window-1366x768.png 1366x768
# Needs xvfb-run, xdotool, xwininfo, iconv and ImageMagick's import.
set -euo pipefail
if [ "${1:-}" != --inside ]; then
  exec xvfb-run -a -s "-screen 0 ${3:-1920x1080}x24" "$0" --inside "$@"
fi
shift
program=$(realpath "$1")
picture=$(realpath -m "$2")
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
export XDG_CONFIG_HOME=$(mktemp -d) # nothing remembered from an earlier run
chmod 700 "$XDG_RUNTIME_DIR"
work=/tmp/kelvorin-demo  # a short path for the picture; refused when it exists
mkdir "$work"
trap 'rm -rf "$work" "$XDG_CONFIG_HOME"' EXIT
cd "$work"
{
  echo '伝票日付,得意先コード,得意先名,商品コード,商品名,数量,単価,金額'
  i=0
  for day in 01 02 03 05 08 09 12 15 16 19 22 26; do
    for customer in 'C001,山田商店' 'C002,鈴木物産'; do
      i=$((i + 1))
      qty=$(((i * 7) % 23 + 1))
      echo "2026/09/$day,$customer,P0$((i % 3 + 1)),商品$((i % 3 + 1)),$qty,1200,$((qty * 1200))"
    done
  done
} | iconv -f UTF-8 -t CP932 >売上.csv

"$program" "$work/売上.csv" &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Form1' | head -n 1)
sleep 1
height=$(xwininfo -id "$window" | sed -n 's/^ *Height: *//p')
# The tabs stand below the designed controls, or as high as the preview's ten
# rows need on a screen with less room (the least height of the tabs).
tabs_top=$((height - 309 < 648 ? height - 309 : 648))
at() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
tab() { at "$1" $((tabs_top + 12)) && sleep 0.5; }
pick() { # a column's number in the preview, then the keys that choose in its menu
  at "$1" $((tabs_top + 44))
  sleep 0.5
  shift
  xdotool key "$@"
  sleep 0.3
}
tab 150                               # Options
at 40 $((tabs_top + 48)) && sleep 0.3 # First line is a header
tab 40                                # Preview
pick 330 Down Return                  # column 3 (得意先名): Add as key: character, ascending
pick 645 Up Up Up Up Up Return        # column 6 (数量): Add as item (sum)
at 236 144 && sleep 1.5               # OUTPUT-FILE: proposes 売上-totals.csv
xdotool key Return
sleep 1
xdotool mousemove --window "$window" 700 400 # no hover mark in the picture
sleep 0.5
import -window "$window" "$picture"
at 112 144                              # EXECUTE
sleep 1.5
xdotool key Return                      # dismiss "inrec=24 outrec=2"
sleep 1
at 112 104                              # EXIT
wait "$pid"
iconv -f CP932 -t UTF-8 売上-totals.csv
