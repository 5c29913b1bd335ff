#!/usr/bin/env bash
# The real program with no window system: it says why on stderr, exits 0 and saves no settings.
set -u
bin=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
out=$(cd "$home" && env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" timeout 60 "$bin" 2>&1)
rc=$?
[ $rc -eq 0 ] || { echo "exit status $rc, expected 0"; exit 1; }
grep -q "Tessivo could not start" <<<"$out" || { echo "no explanation on stderr: $out"; exit 1; }
grep -q "could not be started" <<<"$out" || { echo "the reason is missing: $out"; exit 1; }
for f in "$home/.config/Tessivo Settings.dat" "$home/settings.dat"; do
  [ ! -e "$f" ] || { echo "settings were written: $f"; exit 1; }
done
echo "ok"
