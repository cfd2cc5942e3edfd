#!/usr/bin/env bash
# Makes docs/window.png: starts the window on a virtual X server, chooses a
# small sales file with the file dialogs, defines two keys, runs EXECUTE and
# photographs the window after the final message box is dismissed.
#   docs/make_screenshot.sh build/ui/kelvorin docs/window.png
set -euo pipefail
if [ "${1:-}" != --inside ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --inside "$@"
fi
shift
program=$(realpath "$1")
picture=$(realpath -m "$2")
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
work=/tmp/kelvorin-demo  # a short path for the picture; refused when it exists
mkdir "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '東京,りんご,3\n大阪,みかん,5\n東京,みかん,2\n東京,りんご,4\n' >売上.csv

"$program" &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1)
sleep 1
at() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
choose() {  # the file dialog opens with its name box focused
  sleep 1.5
  xdotool type --delay 30 "$1"
  xdotool key Return
  sleep 1
}
at 236 104 && choose "$work/売上.csv"  # INPUT-FILE
at 236 144 && choose "$work/集計.csv"  # OUTPUT-FILE
at 688 184                              # ENTER: key 1 on field 1
at 688 232                              # ADD Key
xdotool mousemove --window "$window" 168 222 click --repeat 2 1 key ctrl+a type 2
at 688 184                              # ENTER: key 2 on field 2
at 300 318 && xdotool type 3            # item column 3
at 112 144                              # EXECUTE
sleep 1.5
xdotool key Return                      # dismiss "inrec=4 outrec=3"
sleep 1
import -window "$window" "$picture"
at 112 104                              # EXIT
wait "$pid"
cat 集計.csv
