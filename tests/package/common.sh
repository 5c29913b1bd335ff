# Shared by the package tests: a private X display, the maker's site faked on
# loopback, and running an installed tessivo until its main menu is up.
# Sourced with: FAKENET (the fakenet executable) and VERSION (the program's) set.

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }

# Polls a command until it succeeds or the deadline (seconds) passes.
wait_for() {
  local seconds=$1; shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}

# Whether a child process still runs (an ended child stays a zombie until waited for).
alive() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) && [ -n "$state" ] && [ "$state" != Z ]
}

# Re-runs the calling script on a private X server when none is given.
ensure_display() {
  if [ -z "${DISPLAY:-}" ]; then
    rm -rf "$scratch"
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
  fi
}

scratch=$(mktemp -d)
cleanup_steps=()
cleanup() {
  local i
  for ((i = ${#cleanup_steps[@]} - 1; i >= 0; i--)); do eval "${cleanup_steps[i]}" || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# A home folder whose services.ini points every service at fakenet's loopback
# fakes; the maker's site publishes the running version, so no update is offered.
start_fake_home() {
  local home=$1
  mkdir -p "$home" "$scratch/site/files/update files"
  printf '%s/Same as installed' "$VERSION" >"$scratch/site/files/update files/Tessivo Version.txt"
  "$FAKENET" --site "$scratch/site" "$home" >"$scratch/fakenet.log" 2>&1 &
  local pid=$!
  cleanup_steps+=("kill $pid; wait $pid")
  wait_for 30 test -s "$home/.config/tessivo/services.ini" || fail "fakenet wrote no services.ini"
  wait_for 30 grep -q "maker's site" "$scratch/fakenet.log" || fail "fakenet did not come up: $(cat "$scratch/fakenet.log")"
}

# Runs a command line (the program) with HOME and working folder given, waits
# until its main window shows the main menu, then chooses "Exit." from the menu
# with the keyboard and expects an orderly end: exit status 0 and the settings
# file written on the way out.
run_until_menu() {
  local home=$1 workdir=$2; shift 2
  local title="Tessivo Version $VERSION. By Corvalen."
  (cd "$workdir" && exec env HOME="$home" "$@") >"$scratch/program.log" 2>&1 &
  local pid=$!
  cleanup_steps+=("kill $pid 2>/dev/null")
  local win=""
  find_window() {
    win=$(xdotool search --onlyvisible --name "^${title//./\\.}\$" 2>/dev/null | head -n 1)
    [ -n "$win" ] || ! alive "$pid"
  }
  wait_for 90 find_window || fail "no window titled \"$title\" appeared"
  [ -n "$win" ] || fail "the program ended before its window showed: $(cat "$scratch/program.log")"
  # The menu takes the focus with its first entry; the last entry is "Exit.".
  # No window manager runs here: the focus is set directly, and the server
  # delivers the keys after it.
  xdotool windowfocus "$win"
  xdotool key --clearmodifiers End Return
  wait_for 60 eval "! alive $pid" || fail "the program did not end after \"Exit.\""
  local rc=0
  wait "$pid" || rc=$?
  [ $rc -eq 0 ] || fail "exit status $rc: $(cat "$scratch/program.log")"
  [ -f "$home/.config/Tessivo Settings.dat" ] || fail "the settings file was not written on exit"
}
