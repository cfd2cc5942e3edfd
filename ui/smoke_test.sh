#!/usr/bin/env bash
# Starts the program on a virtual X server in an empty directory, as a user
# would: optionally photographs its window, presses EXIT and expects exit code
# 0 with no file left behind. Then starts a job on an endless input (a named
# pipe), stops it with Cancel, and starts one more that SIGTERM ends: exit
# code 143, and every file the job made removed. Last, a job whose key and
# item are picked from the preview of a file given on the command line.
#   smoke_test.sh PROGRAM [SCREENSHOT.png]
set -euo pipefail
if [ "${1:-}" != --inside ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash ${SMOKE_TRACE:+-x} "$0" --inside "$@"
fi
shift
program=$(realpath "$1")
screenshot=${2:+$(realpath -m "$2")}
work=$(mktemp -d)
settings=$(mktemp -d)
export XDG_CONFIG_HOME=$settings # what the window remembers stays out of the user's
pid=
feeder=
# Never leave a process behind: it would hold the test runner's pipes open.
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; [ -n "$feeder" ] && kill "$feeder" 2>/dev/null; rm -rf "$work" "$settings"' EXIT
cd "$work"

fail() {
  echo "$*" >&2
  exit 1
}

start_program() {
  # A real X window, whatever platform the caller's environment asks for.
  QT_QPA_PLATFORM=xcb "$program" "$@" 2>/dev/null &
  pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1) || true
  [ -n "$window" ] || fail "the window did not appear"
}

click() {  # x y in the window
  xdotool mousemove --window "$window" "$1" "$2" click 1
}

# Waits up to 10 s for a shell condition.
wait_for() {
  for _ in $(seq 100); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}

program_ended() { ! kill -0 "$pid" 2>/dev/null; }
# A column's menu and a message box are windows of their own.
other_window_shown() { [ -n "$(xdotool search --onlyvisible --pid "$pid" | grep -vx "$window")" ]; }
only_input_left() { [ "$(ls -A)" = input ]; }
job_files_made() { [ "$(ls -A | wc -l)" -gt 1 ]; }

# Records on the pipe until the job stops reading it.
start_feeder() {
  (while printf 'k%d,1\n' $(seq 1 2000); do sleep 0.01; done >input) 2>/dev/null &
  feeder=$!
}

start_job() {
  start_feeder
  click 100 318 # COMPACTION KEYS
  xdotool type --window "$window" --delay 50 "2"
  click 112 144 # EXECUTE
  wait_for job_files_made || fail "the job made no file"
}

end_feeder() {
  wait_for '! kill -0 "$feeder" 2>/dev/null' || fail "the job still reads its input"
  feeder=
}

# 1. EXIT ends the program.
start_program
if [ -n "$screenshot" ]; then
  sleep 1 # let it paint
  import -window "$window" "$screenshot"
fi
click 112 104 # EXIT
wait_for program_ended || fail "EXIT did not end the program"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "exit code $status after EXIT"
[ -z "$(ls -A)" ] || fail "files left behind: $(ls -A)"

# 2. Cancel stops a running job and removes its files; the window stays.
mkfifo input
start_program
start_job
click 688 604 # Cancel
wait_for only_input_left || fail "files left behind after Cancel: $(ls -A)"
end_feeder
program_ended && fail "Cancel ended the program"

# 3. SIGTERM while a job runs: its files removed, exit code 128 + 15.
start_job
kill -TERM "$pid"
wait_for program_ended || fail "SIGTERM did not end the program"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 143 ] || fail "exit code $status after SIGTERM"
only_input_left || fail "files left behind after SIGTERM: $(ls -A)"
end_feeder

# 4. A job picked from the preview: column 2 as the key, column 3 as an item, into
# the output that follows the input.
rm -f input
printf '東京,りんご,3\n大阪,みかん,5\n東京,みかん,2\n東京,りんご,4\n' >sales.csv
start_program sales.csv
pick() { # column header x, then the keys that choose in its menu
  click "$1" 692
  wait_for other_window_shown || fail "the menu of the column at x=$1 did not open"
  shift
  xdotool key --window "$window" "$@"
  wait_for '! other_window_shown' || fail "the column's menu did not close"
}
pick 175 Down Return # Add as key: character, ascending; it replaces the starting key
pick 275 Up Up Up Up Up Return # Add as item (sum): fifth from the menu's end
click 112 144        # EXECUTE
wait_for '[ -f sales-totals.csv ]' || fail "the job picked from the preview wrote no output"
wait_for other_window_shown || fail "no box after the picked job"
box=$(xdotool search --onlyvisible --name '^Kelvorin$' | head -n 1)
xdotool windowfocus "$box" key Return # dismiss "inrec=4 outrec=3"
wait_for '! other_window_shown' || fail "the box after the picked job did not close"
expected=$(printf 'みかん,7.000000\r\nりんご,7.000000\r')
[ "$(cat sales-totals.csv)" = "$expected" ] ||
  fail "the job picked from the preview wrote: $(cat -v sales-totals.csv)"
click 112 104 # EXIT
wait_for program_ended || fail "EXIT did not end the program after the picked job"
pid=

echo "started, closed with EXIT (exit code 0); a job cancelled, a job ended by SIGTERM (exit code 143), no file left; a job picked from the preview"
