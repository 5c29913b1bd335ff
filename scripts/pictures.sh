#!/usr/bin/env bash
# The README's pictures, taken from the real program under Xvfb and openbox,
# with fakenet's services on loopback: the main menu, the speed test's wait
# screen and its results. Run it again whenever a screen changes.
#   scripts/pictures.sh [BUILD_DIR]    writes docs/pictures/*.png (PICTURES_DIR: elsewhere)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
# Always an X server of its own: the pictures' size is the screen's.
if [ -z "${PICTURES_XVFB:-}" ]; then
  PICTURES_XVFB=1 exec xvfb-run -a -s "-screen 0 1120x600x24" bash "$0" "$@"
fi
for f in program/tessivo tests/fakenet tests/xlook; do
  [ -x "$build/$f" ] || { echo "pictures: no $build/$f: build first (cmake --build $build)" >&2; exit 1; }
done
out=${PICTURES_DIR:-docs/pictures}
mkdir -p "$out"
scratch=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$scratch"' EXIT

openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
pids+=($!)
"$build/tests/fakenet" "$scratch/home" >"$scratch/fakenet.log" 2>&1 &
pids+=($!)
for _ in $(seq 150); do [ -s "$scratch/home/.config/tessivo/services.ini" ] && break; sleep 0.2; done
program=$(realpath "$build/program/tessivo")
(cd "$scratch/home" && exec env HOME="$scratch/home" "$program") >"$scratch/program.log" 2>&1 &
pids+=($!)

title="^Tessivo Version .*\. By Corvalen\.\$"
win=""
for _ in $(seq 150); do
  win=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n 1) && [ -n "$win" ] && break
  sleep 0.2
done
[ -n "$win" ] || { echo "pictures: the program showed no window: $(cat "$scratch/program.log")" >&2; exit 1; }
shot() {
  sleep "$1"
  "$build/tests/xlook" png "$win" "$out/$2.png"
  echo "pictures: $out/$2.png"
}
shot 2 menu
xdotool windowactivate --sync "$win" key --clearmodifiers Down Return
shot 2 wait
# fakenet's speed test: a 5 s window each way, then the results.
shot 14 results
