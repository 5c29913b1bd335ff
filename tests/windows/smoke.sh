#!/usr/bin/env bash
# The Windows program as a user meets it, under Wine on an X server (run it
# under xvfb-run): the installer installs it silently, the installed program
# opens its main window with the seven entries, What is my IP? reaches its
# results against the fake services, the window closes, and the uninstaller
# removes what was installed. tessivo-cli runs from the installed folder, which
# the installer put on the PATH (/PATH) and the uninstaller takes off it again.
#   tests/windows/smoke.sh BUILD-DIR INSTALLER     (WINEPREFIX set; scripts/windows.sh)
set -euo pipefail
build=$1 installer=$2
wine=/usr/lib/wine/wine64
: "${WINEPREFIX:?set a Wine prefix for the test run}"
version=$(basename "$installer" | sed -n 's/^Tessivo v\(.*\) setup\.exe$/\1/p')
[ -n "$version" ] || { echo "smoke: \"$installer\" is not named \"Tessivo v<version> setup.exe\"" >&2; exit 2; }
title="Tessivo Version $version. By Corvalen."
probe=$build/bin/winprobe.exe
drive_c=$WINEPREFIX/drive_c
installed="$drive_c/Program Files/Tessivo"
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tessivo.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessivo'
envkey='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
system_path() { timeout 60 "$wine" reg query "$envkey" /v Path 2>/dev/null | tr -d '\r' | sed -n 's/^ *Path *REG_[A-Z_]* *//p'; }

scratch=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "smoke: FAILED: $*" >&2
  for f in "$scratch"/*.log; do [ -f "$f" ] && { echo "--- $f" >&2; tail -20 "$f" >&2; }; done
  exit 1
}
step() { echo "smoke: $*"; }

path_before=$(system_path)
[ -n "$path_before" ] || fail "the system PATH cannot be read"
# A computer name outside ASCII, as Windows gives it; Wine takes the Linux host's
# when its server starts, so it is set once that server runs.
computer="Jürgen-PC"
timeout 60 "$wine" reg add 'HKLM\System\CurrentControlSet\Services\Tcpip\Parameters' /v Hostname /d "$computer" /f \
  >/dev/null 2>&1 || fail "the computer name cannot be set"
step "installing silently: $(basename "$installer") /S /PATH"
timeout 180 "$wine" "$installer" /S /PATH || fail "the installer ended with status $?"
for f in tessivo.exe tesscore.dll appstate.dll faultpost.dll tessivo-cli.exe tessivo_tools.dll uninstall.exe; do
  [ -f "$installed/$f" ] || fail "\"$installed/$f\" was not installed"
done
[ -f "$shortcut" ] || fail "no Start-menu shortcut \"Tessivo\""
timeout 60 "$wine" reg query "$key" /v DisplayName 2>/dev/null | grep -q Tessivo ||
  fail "no Add/Remove Programs entry"
timeout 60 "$wine" reg query "$key" /v UninstallString 2>/dev/null | grep -q 'uninstall.exe' ||
  fail "the Add/Remove Programs entry names no uninstaller"
[ "$(system_path)" = "$path_before;C:\Program Files\Tessivo" ] || fail "the PATH is not the old one and the folder: $(system_path)"

step "starting the fake services"
"$wine" "$build/bin/fakenet.exe" "$scratch/home" >"$scratch/fakenet.log" 2>&1 &
pids+=($!)
ini=$scratch/home/.config/tessivo/services.ini
for _ in $(seq 1 300); do grep -q '^stall_timeout' "$ini" 2>/dev/null && break; sleep 0.2; done
grep -q '^stall_timeout' "$ini" 2>/dev/null || fail "fakenet wrote no services.ini"
# The program reads %APPDATA%\Tessivo\services.ini.
appdata=$(ls -d "$drive_c"/users/*/AppData/Roaming 2>/dev/null | grep -v /Public/ | head -1)
[ -n "$appdata" ] || fail "no roaming application-data folder in the Wine prefix"
mkdir -p "$appdata/Tessivo"
cp "$ini" "$appdata/Tessivo/services.ini"

step "tessivo-cli from the installed folder"
out=$(cd "$scratch" && timeout 120 "$wine" 'C:\Program Files\Tessivo\tessivo-cli.exe' ip 2>"$scratch/cli.log" | tr -d "\r") ||
  fail "tessivo-cli ip ended with status $?: $out"
echo "$out"
echo "$out" | grep -qx "Public IP V4 Address: 203.0.113.7" || fail "tessivo-cli ip did not print the echoed address"
echo "$out" | grep -qx "Computer Name: $computer" || fail "tessivo-cli ip did not print the computer name \"$computer\""
# An argument outside ASCII reaches the service as the user typed it (the geo fake echoes it).
out=$(cd "$scratch" && timeout 120 "$wine" 'C:\Program Files\Tessivo\tessivo-cli.exe' geo "Zürich" 2>>"$scratch/cli.log" | tr -d "\r") ||
  fail "tessivo-cli geo Zürich ended with status $?: $out"
echo "$out" | grep -qx "Ip: Zürich" || fail "tessivo-cli geo did not ask for \"Zürich\": $out"
# In a console the text is the console's own characters, not UTF-8 bytes read in its code page.
(cd "$scratch" && timeout 120 script -qec "'$wine' 'C:\Program Files\Tessivo\tessivo-cli.exe' ip" "$scratch/console.txt" >/dev/null 2>&1) ||
  fail "tessivo-cli ip in a console ended with status $?"
grep -q "$computer" "$scratch/console.txt" || fail "the console did not show \"$computer\": $(tr -cd '[:print:]' <"$scratch/console.txt" | tail -c 300)"
status=0
(cd "$scratch" && timeout 60 "$wine" 'C:\Program Files\Tessivo\tessivo-cli.exe' frobnicate >/dev/null 2>&1) || status=$?
[ "$status" = 2 ] || fail "tessivo-cli frobnicate ended with status $status, not 2"

step "starting the installed program"
(cd "$scratch" && exec "$wine" 'C:\Program Files\Tessivo\tessivo.exe') >"$scratch/tessivo.log" 2>&1 &
pids+=($!)
out=$(timeout 120 "$wine" "$probe" window "$title" 90 | tr -d "\r") || fail "no main window titled \"$title\": $out"
echo "$out"
echo "$out" | grep -qx "rows: 7" || fail "the main menu does not hold seven entries"
echo "$out" | grep -q "What is my IP?" || fail "the main menu has no \"What is my IP?\""

focus=$(timeout 30 "$wine" "$probe" focus "$title" | tr -d "\r") || fail "nothing has the focus: $focus"
echo "$focus"
echo "$focus" | grep -q "^focus: SysListView32 " || fail "the main menu's list does not hold the focus"
# Asked from another process, as a screen reader asks: the program's own object answers.
echo "$focus" | grep -q "name: Main Menu\.$" || fail "the list's accessible name is not \"Main Menu.\""

step "What is my IP? through the fakes"
# The entry is the first, and the list holds the focus: one Enter opens it.
first=$(echo "$out" | sed -n 3p | sed 's/^ *//')
[ "$first" = "What is my IP?" ] || fail "the first entry is \"$first\""
timeout 30 "$wine" "$probe" key "$title" Return || fail "the key could not be pressed"
out=$(timeout 120 "$wine" "$probe" rows "$title" "203.0.113.7" 90 | tr -d "\r") || fail "no results with the echoed address: $out"
echo "$out"
echo "$out" | grep -q "Computer Name: $computer$" || fail "the results do not show the computer name \"$computer\""

step "closing the window"
timeout 30 "$wine" "$probe" key "$title" AltF4 || true
timeout 60 "$wine" "$probe" gone "$title" 45 || fail "the window did not close"
[ -s "$appdata/Tessivo Settings.dat" ] || fail "no settings were saved under \"$appdata\""

step "uninstalling silently"
# The uninstaller copies itself away and returns at once: wait for its work.
timeout 120 "$wine" "$installed/uninstall.exe" /S || fail "the uninstaller ended with status $?"
for _ in $(seq 1 120); do [ ! -e "$installed/tessivo.exe" ] && [ ! -e "$installed" ] && break; sleep 0.5; done
[ ! -e "$installed" ] || fail "\"$installed\" is still there: $(ls "$installed" 2>&1 | tr '\n' ' ')"
[ ! -e "$shortcut" ] || fail "the Start-menu shortcut is still there"
if timeout 60 "$wine" reg query "$key" >/dev/null 2>&1; then fail "the Add/Remove Programs entry is still there"; fi
[ "$(system_path)" = "$path_before" ] || fail "the PATH is not what it was before: $(system_path)"
step "passed"
