#!/usr/bin/env bash
# The real program where the maker's name never resolves (run under
# `unresolved QUERY-FILE`): the main window comes although the lookup hangs for
# 30 seconds, and Exit ends the program while it still hangs. Needs an X server.
set -u
bin=$1
queries=$2
home=$(mktemp -d)
pid=
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
fail() { echo "$*"; exit 1; }
now() { date +%s%N; }
ms_since() { echo $((($(now) - $1) / 1000000)); }
source "$(dirname "$0")/until.sh"
title="Tessivo Version 1.2. By Corvalen."
ended() { ! kill -0 "$pid" 2>/dev/null; }

mkdir -p "$home/.config/tessivo"
printf 'maker_https = https://maker.tessivo.test\nmaker_http = http://maker.tessivo.test\n' \
  >"$home/.config/tessivo/services.ini"
rm -f "$queries"

start=$(now)
(cd "$home" && exec env HOME="$home" "$bin" >"$home/tessivo.log" 2>&1) &
pid=$!
# The resolver would take 30 s; the program's own wait is 3 s.
until_true 20 visible "$title" || fail "no main window: $(cat "$home/tessivo.log")"
shown=$(ms_since "$start")
[ -s "$queries" ] || fail "the maker's name was never looked up"
echo "main window after $shown ms, the name lookup unanswered"
[ "$shown" -lt 10000 ] || fail "the main window waited for the name lookup ($shown ms)"

# Exit from the menu, while the lookup still hangs: nothing waits for it.
win=$(xdotool search --onlyvisible --name "^$title\$" | head -1)
xdotool windowfocus --sync "$win" 2>/dev/null
xdotool key --window "$win" End
sleep 0.3
closing=$(now)
xdotool key --window "$win" Return 2>/dev/null  # the window may be gone before the key is up
until_true 20 ended || fail "the program did not end"
gone=$(ms_since "$closing")
echo "ended $gone ms after Exit"
[ "$gone" -lt 5000 ] || fail "the program waited $gone ms at exit"
pid=
echo "ok"
