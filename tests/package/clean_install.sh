#!/usr/bin/env bash
# The packages in a clean install: a copy of a minimal Debian 12 system
# (scripts/minbase.sh, named by TESSIVO_MINBASE) takes the command line's package
# alone with apt-get, which pulls nothing of GTK or wx, and it answers there
# against the fakes; then the window's package, which takes its place. The
# program there, under openbox on this machine's X server, opens the geo prompt
# and an error box, and both have their text drawn; then "Exit." ends it with
# status 0.
#   clean_install.sh DEB FAKENET VERSION XLOOK
set -euo pipefail
deb=$1 FAKENET=$2 VERSION=$3 xlook=$4
source "$(dirname "$0")/common.sh"
[ "$(id -u)" -eq 0 ] || skip "a chroot needs root"
base=${TESSIVO_MINBASE:-}
[ -n "$base" ] && [ -x "$base/usr/bin/apt-get" ] ||
  skip "no minimal system prepared: scripts/minbase.sh DIR, then TESSIVO_MINBASE=DIR"
ensure_display "$@"

root=$scratch/root
cp -a "$base" "$root"
# Unmounted before the scratch folder goes (cleanup runs its steps last first).
mount -t proc proc "$root/proc"
cleanup_steps+=("umount '$root/proc'")
cp "$deb" "$root/tmp/tessivo.deb"
cli_deb=$(ls "$(dirname "$deb")"/tessivo-cli_*.deb 2>/dev/null | head -n 1)
[ -n "$cli_deb" ] || fail "no tessivo-cli package beside $(basename "$deb")"
cp "$cli_deb" "$root/tmp/tessivo-cli.deb"
chroot "$root" env DEBIAN_FRONTEND=noninteractive bash -c \
  'apt-get update && apt-get install -y --no-install-recommends /tmp/tessivo-cli.deb' >"$scratch/apt-cli.log" 2>&1 ||
  fail "apt-get install of the command line: $(tail -20 "$scratch/apt-cli.log")"
gui=$(chroot "$root" dpkg-query -W -f '${Package}\n' | grep -E '^(libgtk|libwx|libgdk|libx11-6$|libatk|dbus$|systemd$)' || true)
[ -z "$gui" ] || fail "the command line's package pulled in: $(echo $gui)"
out=$(chroot "$root" tessivo-cli --version 2>&1) || fail "tessivo-cli --version: $out"
[[ $out == *"$VERSION"* ]] || fail "tessivo-cli --version said: $out"
# The fakes listen on this machine's loopback, which the chroot shares.
start_fake_home "$root/root/home"
# The fakes' CA, where the chroot sees it.
sed -i "s|^ca_bundle = $root/|ca_bundle = /|" "$root/root/home/.config/tessivo/services.ini"
out=$(chroot "$root" env HOME=/root/home timeout 60 tessivo-cli ip 2>&1) || fail "tessivo-cli ip in the clean install: $out"
echo "$out" | grep -qx "Public IP V4 Address: 203.0.113.7" || fail "tessivo-cli ip did not print the echoed address: $out"
echo "the command line alone: $(chroot "$root" dpkg-query -W | wc -l) packages installed, none of GTK or wx"

# The window's package takes the command line's place.
chroot "$root" env DEBIAN_FRONTEND=noninteractive bash -c \
  'apt-get install -y --no-install-recommends /tmp/tessivo.deb' >"$scratch/apt.log" 2>&1 ||
  fail "apt-get install: $(tail -20 "$scratch/apt.log")"
chroot "$root" test -x /usr/bin/tessivo || fail "no /usr/bin/tessivo in the clean install"
! chroot "$root" dpkg-query -W -f '${Status}' tessivo-cli 2>/dev/null | grep -q "ok installed" ||
  fail "tessivo-cli is still installed beside tessivo"
chroot "$root" tessivo-cli --version >/dev/null 2>&1 || fail "tessivo's own tessivo-cli does not run"

# X is reached through its abstract socket, shared with the chroot.
openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
cleanup_steps+=("kill $! 2>/dev/null")
# The server's cookie, where the chroot can read it.
xauth=()
if [ -n "${XAUTHORITY:-}" ]; then
  cp "$XAUTHORITY" "$root/tmp/xauthority"
  xauth=(XAUTHORITY=/tmp/xauthority)
fi
chroot "$root" env HOME=/root/home DISPLAY="$DISPLAY" "${xauth[@]}" tessivo >"$scratch/program.log" 2>&1 &
pid=$!
cleanup_steps+=("kill $pid 2>/dev/null")

window() {
  win=$(xdotool search --onlyvisible --name "^${1//./\\.}\$" 2>/dev/null | head -n 1)
  [ -n "$win" ]
}
# A window with its text drawn within 10 s (a user saw one stay black for 12).
drawn() {
  local what=$1 colours=0
  drawn_enough() { colours=$("$xlook" colours "$win") && [ "$colours" -ge 8 ]; }
  wait_for 10 drawn_enough || fail "$what: $colours colours in its window, its text is not drawn"
}
window_or_fail() {
  wait_for 60 window "$1" || fail "no window \"$1\": $(cat "$scratch/program.log")"
}

window_or_fail "Tessivo Version $VERSION. By Corvalen."
xdotool windowactivate --sync "$win" key --clearmodifiers Down Down Down Return
window_or_fail "Input Text"
drawn "the geo prompt"
xdotool type --delay 20 "nowhere.invalid"
xdotool key --clearmodifiers Return
window_or_fail "Error."
drawn "the error box"
xdotool key --clearmodifiers Return
sleep 1
window "Tessivo Version $VERSION. By Corvalen." || fail "the main window is gone after the error box"
xdotool windowactivate --sync "$win" key --clearmodifiers End Return
wait_for 60 eval "! alive $pid" || fail "the program did not end after \"Exit.\""
rc=0
wait "$pid" || rc=$?
[ $rc -eq 0 ] || fail "exit status $rc: $(cat "$scratch/program.log")"
if grep -q CRITICAL "$scratch/program.log"; then fail "critical warnings: $(grep CRITICAL "$scratch/program.log")"; fi
echo "ok"
