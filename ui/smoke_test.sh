#!/usr/bin/env bash
# Starts the program on a virtual X server in an empty directory, optionally
# photographs its window, presses EXIT as a user would, and expects exit code 0
# with no file left behind.
#   smoke_test.sh PROGRAM [SCREENSHOT.png]
set -euo pipefail
if [ "${1:-}" != --inside ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --inside "$@"
fi
shift
program=$(realpath "$1")
screenshot=${2:+$(realpath -m "$2")}
work=$(mktemp -d)
pid=
# Never leave the program behind: it would hold the test runner's pipes open.
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

# A real X window, whatever platform the caller's environment asks for.
QT_QPA_PLATFORM=xcb "$program" &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1) || true
if [ -z "$window" ]; then
  echo "the window did not appear" >&2
  exit 1
fi
if [ -n "$screenshot" ]; then
  sleep 1  # let it paint
  import -window "$window" "$screenshot"
fi

xdotool mousemove --window "$window" 112 104 click 1  # the middle of EXIT
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "EXIT did not end the program" >&2
  exit 1
fi
status=0
wait "$pid" || status=$?
pid=
if [ "$status" -ne 0 ]; then
  echo "exit code $status" >&2
  exit 1
fi
if [ -n "$(ls -A)" ]; then
  echo "files left behind: $(ls -A)" >&2
  exit 1
fi
echo "started, closed with EXIT, exit code 0"
