#!/usr/bin/env bash
# Makes docs/window.png: starts the window on a virtual X server with a small
# sales file as its input, picks a second key and an item column from the
# preview, chooses the output with the save dialog and photographs the
# window; then runs EXECUTE and prints the output.
#   docs/make_screenshot.sh build/ui/kelvorin docs/window.png
set -euo pipefail
if [ "${1:-}" != --inside ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --inside "$@"
fi
shift
program=$(realpath "$1")
picture=$(realpath -m "$2")
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
export XDG_CONFIG_HOME=$(mktemp -d) # nothing remembered from an earlier run
chmod 700 "$XDG_RUNTIME_DIR"
work=/tmp/kelvorin-demo  # a short path for the picture; refused when it exists
mkdir "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '東京,りんご,3\n大阪,みかん,5\n東京,みかん,2\n東京,りんご,4\n' >売上.csv

"$program" "$work/売上.csv" &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1)
sleep 1
at() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
pick() { # a column's number in the preview, then the keys that choose in its menu
  at "$1" 692
  sleep 0.5
  shift
  xdotool key "$@"
  sleep 0.3
}
pick 175 Down Return                   # column 2: Add as key: character, ascending
pick 275 Up Return                     # column 3: Add as item (sum)
at 236 144 && sleep 1.5                # OUTPUT-FILE: proposes 売上-totals.csv
xdotool key ctrl+a type --delay 30 "$work/集計.csv"
xdotool key Return
sleep 1
xdotool mousemove --window "$window" 700 400 # no hover mark in the picture
sleep 0.5
import -window "$window" "$picture"
at 112 144                              # EXECUTE
sleep 1.5
xdotool key Return                      # dismiss "inrec=4 outrec=3"
sleep 1
at 112 104                              # EXIT
wait "$pid"
cat 集計.csv
