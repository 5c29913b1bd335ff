#!/usr/bin/env bash
# The real program against fakenet's maker site publishing 1.3: the question
# comes before any window, No brings up the main window. Needs an X server.
set -u
bin=$1
fakenet=$2
home=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
fail() { echo "$*"; exit 1; }
source "$(dirname "$0")/until.sh"
absent() { ! visible "$1"; }

"$fakenet" --publish "1.3/Faster tests" "$home" >"$home/fakenet.log" 2>&1 &
pids+=($!)
until_true 30 test -s "$home/.config/tessivo/services.ini" || fail "fakenet wrote no services.ini"

(cd "$home" && exec env HOME="$home" "$bin" >"$home/tessivo.log" 2>&1) &
pids+=($!)
until_true 60 visible "Update Available." || fail "no update question at start-up: $(cat "$home/tessivo.log")"
visible "Tessivo Version 1.2. By Corvalen." && fail "the main window was shown before the question"

dialog=$(xdotool search --onlyvisible --name "^Update Available.\$" | head -1)
xdotool windowfocus --sync "$dialog" 2>/dev/null
xdotool key --window "$dialog" alt+n
until_true 60 visible "Tessivo Version 1.2. By Corvalen." || fail "no main window after No"
until_true 10 absent "Update Available." || fail "the question stayed up"
echo "ok"
