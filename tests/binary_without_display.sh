#!/usr/bin/env bash
# The real program with no window system (none named, or one that does not answer):
# it says why on stderr, exits 1 and saves no settings.
set -u
bin=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# A display number nobody serves: no socket of that name exists.
n=97
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
fail=0
for display in "" ":$n"; do
  if [ -z "$display" ]; then what="no DISPLAY"; vars=(-u DISPLAY); else what="DISPLAY=$display"; vars=(DISPLAY="$display"); fi
  out=$(cd "$home" && env -u WAYLAND_DISPLAY "${vars[@]}" HOME="$home" timeout 60 "$bin" 2>&1)
  rc=$?
  [ $rc -eq 1 ] || { echo "$what: exit status $rc, expected 1"; fail=1; }
  grep -q "Tessivo could not start" <<<"$out" || { echo "$what: no explanation on stderr: $out"; fail=1; }
  grep -q "could not be started" <<<"$out" || { echo "$what: the reason is missing: $out"; fail=1; }
  for f in "$home/.config/Tessivo Settings.dat" "$home/settings.dat"; do
    [ ! -e "$f" ] || { echo "$what: settings were written: $f"; fail=1; }
  done
done
[ $fail -eq 0 ] && echo "ok"
exit $fail
