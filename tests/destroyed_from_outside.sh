#!/usr/bin/env bash
# The real program's main window destroyed by another X client, with no window
# manager in between: XDestroyWindow ends the program as a close does (status 0,
# settings saved); XKillClient (xdotool windowkill) cuts its display
# connection, which it survives without a crash. Needs an X server.
#   destroyed_from_outside.sh TESSIVO XDESTROY
set -u
bin=$1
xdestroy=$2
source "$(dirname "$0")/package/common.sh"
home=$scratch/home
main_window() { xdotool search --onlyvisible --name '^Tessivo Version .*\. By Corvalen\.$' 2>/dev/null | head -1; }
shown() { [ -n "$(main_window)" ]; }
# No update check leaves loopback: the maker's site is a closed local port.
mkdir -p "$home/.config/tessivo"
printf '[services]\nmaker_http = http://127.0.0.1:9\nmaker_https = https://127.0.0.1:9\n' \
  >"$home/.config/tessivo/services.ini"

for how in destroy kill; do
  rm -f "$home/.config/Tessivo Settings.dat"
  (cd "$home" && exec env HOME="$home" "$bin") >"$scratch/program.log" 2>&1 &
  pid=$!
  cleanup_steps+=("kill $pid 2>/dev/null")
  wait_for 60 shown || fail "$how: the main window never came up: $(cat "$scratch/program.log")"
  window=$(main_window)
  if [ $how = destroy ]; then "$xdestroy" "$window" || fail "xdestroy failed"; else xdotool windowkill "$window"; fi
  wait_for 30 eval "! alive $pid" || fail "$how: the program is still running"
  rc=0
  wait "$pid" || rc=$?
  [ $rc -lt 128 ] || fail "$how: the program ended by signal $((rc - 128)): $(cat "$scratch/program.log")"
  if [ $how = destroy ]; then
    [ $rc -eq 0 ] || fail "destroy: exit status $rc, expected 0: $(cat "$scratch/program.log")"
    [ -f "$home/.config/Tessivo Settings.dat" ] || fail "destroy: the settings were not saved on the way out"
  fi
done
echo "ok"
