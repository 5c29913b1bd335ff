#!/usr/bin/env bash
# The program in GTK's high-contrast theme of light text on a dark ground: the
# menu, a wait screen and a results screen (scripts/pictures.sh) keep the
# theme's ground; a control that painted its own would show as a light area.
#   high_contrast.sh BUILD_DIR XLOOK
set -euo pipefail
build=$1 xlook=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
GTK_THEME=HighContrastInverse PICTURES_DIR=$out bash "$(dirname "$0")/../scripts/pictures.sh" "$build" >/dev/null
for screen in menu wait results; do
  light=$("$xlook" light "$out/$screen.png")
  echo "$screen: $light % light"
  # Light are the letters and the selected row: about 1 %. A list with a
  # ground of its own makes the menu 10 % light, the results 16 %.
  [ "$light" -le 5 ] || { echo "FAIL: the $screen screen is $light % light in a dark high-contrast theme" >&2; exit 1; }
done
