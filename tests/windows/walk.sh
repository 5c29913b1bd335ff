#!/usr/bin/env bash
# Every entry of the main menu walked by keys, as a keyboard user meets the
# Windows program under Wine against the fake services: each tool's results
# with the focus on their list, Back to the menu with the focus on the entry,
# a message box of Ping and one of WHOIS read and closed by keys, the settings
# screen left by Cancel and by Save, and Exit ending the program with status 0.
# tests/windows/smoke.sh runs it with the installed program once fakenet is up.
#   tests/windows/walk.sh PROBE TITLE PROGRAM WORKDIR PING-TARGET
# PROGRAM is the Windows path of tessivo.exe; WORKDIR is the working folder
# (where the portable settings land); PING-TARGET is fakenet's "ping me at".
set -euo pipefail
probe=$1 title=$2 program=$3 workdir=$4 ping_target=$5
wine=/usr/lib/wine/wine64
: "${WINEPREFIX:?set a Wine prefix for the test run}"
entries=("What is my IP?" "Speed Test." "Ping a Server." "Query Geo Location about an IP address or Domain."
  "Perform a whois lookup." "Program Settings." "Exit.")
started=$SECONDS
log=$workdir/walk-tessivo.log
pid=

fail() {
  echo "walk: FAILED: $*" >&2
  [ -f "$log" ] && { echo "--- $log" >&2; tail -20 "$log" >&2; }
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  exit 1
}
step() { echo "walk: [$((SECONDS - started)) s] $*"; }
# The probe's own words, with Wine's CR taken off; its status is the call's.
# Characters to type reach it as UTF-8, which Wine decodes only in a UTF-8 locale.
probe() { LC_ALL=C.UTF-8 timeout 150 "$wine" "$probe" "$@" | tr -d '\r'; return "${PIPESTATUS[0]}"; }
key() { probe key "$title" "$1" || fail "the key $1 could not be pressed"; }

# The focused control is a CLASS that MSAA, asked from this other process as a
# screen reader asks, names NAME, holding TEXT if given (a list's current row,
# else its own text).
expect_focus() {
  local cls=$1 name=$2 out
  out=$(probe focus "$title" "$cls" 30 "${@:3:1}") || fail "the focus did not come to a $cls ${3+holding \"$3\"}: $out"
  echo "$out" | sed 's/^/  /'
  echo "$out" | grep -qxF "focus: $cls name: $name" || fail "the focused $cls is not named \"$name\""
}

# The focused check box is ticked (yes) or not (no).
expect_ticked() {
  local out
  out=$(probe focus "$title") || true
  echo "$out" | grep -qx "checked: $1" || fail "$2: $out"
}

on_menu_at() { expect_focus SysListView32 "Main Menu." "$1"; }

# The box the program shows: its caption and a static text holding TEXT.
expect_box() {
  local caption=$1 text=$2 out
  out=$(probe dialog "$title" 30 "$caption") || fail "no box captioned \"$caption\" came: $out"
  echo "$out" | sed 's/^/  /'
  echo "$out" | grep -qxF "  Static: $text" || fail "the box does not say \"$text\""
}

# A tool's prompt (captioned by wx's text-entry dialog): the question in its
# box and the focus in its empty field, which is named by the question; what is
# typed there is read back from the field before Enter sends it.
answer_prompt() {
  local question=$1 typed=$2
  expect_box "Input Text" "$question"
  expect_focus Edit "$question" ""
  if [ -n "$typed" ]; then
    probe type "$title" "$typed" || fail "\"$typed\" could not be typed"
    expect_focus Edit "$question" "$typed"
  fi
  key Return
}

# The results of the entry: a row holding KNOWN, the focus on their list at
# the first row; Back (Alt+B) returns to the menu at the entry.
expect_results_and_back() {
  local entry=$1 known=$2 out first
  out=$(probe rows "$title" "$known" 120) || fail "$entry: no result row holds \"$known\": $out"
  echo "$out" | sed 's/^/  /'
  first=$(echo "$out" | sed -n '2s/^  //p')
  expect_focus SysListView32 "Information." "$first"
  key AltB
  on_menu_at "$entry"
}

# From the menu at the entry before, Down to entry I and Enter.
choose() {
  key Down
  on_menu_at "${entries[$1]}"
  key Return
}

step "starting $program"
(cd "$workdir" && exec "$wine" "$program") >"$log" 2>&1 &
pid=$!
out=$(probe window "$title" 90) || fail "no main window titled \"$title\": $out"
[ "$(echo "$out" | sed -n '3,9s/^  //p')" = "$(printf '%s\n' "${entries[@]}")" ] ||
  fail "the main menu does not list the seven entries: $out"
on_menu_at "${entries[0]}"

step "${entries[0]}"
key Return
expect_results_and_back "${entries[0]}" "Public IP V4 Address: 203.0.113.7"

step "${entries[1]}"
choose 1
# The wait screen's gauge holds the focus while the test runs (some ten seconds against the fakes).
expect_focus msctls_progress32 "Getting your data."
expect_results_and_back "${entries[1]}" "Server Name: Wien"

step "${entries[2]}: nothing typed is an error"
ping_question="Please enter the IP address, or the domain name, of the server you wish to ping."
choose 2
answer_prompt "$ping_question" ""
expect_box "Error." "Invalid Ip or domain name!"
key Return
on_menu_at "${entries[2]}"
step "${entries[2]}: $ping_target"
key Return
answer_prompt "$ping_question" "$ping_target"
expect_results_and_back "${entries[2]}" "Attempt 4: "

step "${entries[3]}"
choose 3
# A name beyond ASCII: typed as Unicode characters, sent and echoed back whole.
answer_prompt "Please enter an IP address or domain name to query. Leave blank to use your own." "Zürich"
probe rows "$title" "Ip: Zürich" 60 >/dev/null || fail "the geo results do not name the query \"Zürich\""
expect_results_and_back "${entries[3]}" "City: Wien"

step "${entries[4]}: nothing typed is an error"
whois_question="Please enter an IP address or domain name to query."
choose 4
answer_prompt "$whois_question" ""
expect_box "Error." "Unable to query. Please check your internet connection, and try again."
key Return
on_menu_at "${entries[4]}"
step "${entries[4]}: example.live"
key Return
answer_prompt "$whois_question" "example.live"
expect_results_and_back "${entries[4]}" "Fake Registrar Ltd."

step "${entries[5]}: a tick left by Cancel (Alt+B) is not kept"
choose 5
expect_focus Button "Run in portable mode." "Run in portable mode."
key Space
expect_ticked yes "Space did not tick the portable box"
key Tab
expect_focus Button "Authorise to twitter." "Authorise to twitter."
key AltB
on_menu_at "${entries[5]}"
step "${entries[5]}: a tick saved by Alt+S is kept"
key Return
expect_focus Button "Run in portable mode." "Run in portable mode."
expect_ticked no "the tick left by Cancel was kept"
key Space
key AltS
on_menu_at "${entries[5]}"
[ -f "$workdir/settings.dat" ] || fail "saving the portable mode wrote no settings.dat in the working folder"
key Return
expect_focus Button "Run in portable mode." "Run in portable mode."
expect_ticked yes "the saved tick did not come back"
key AltB
on_menu_at "${entries[5]}"

step "${entries[6]}"
choose 6
probe gone "$title" 30 || fail "the window did not close"
status=0
timeout 30 tail --pid="$pid" -f /dev/null || fail "the program was still running 30 s after its window closed"
wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || fail "the program ended with status $status"
step "passed"
