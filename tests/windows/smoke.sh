#!/usr/bin/env bash
# The Windows program as a user meets it, under Wine on an X server (run it
# under xvfb-run): the installer installs it silently, the installed program
# opens its main window with the seven entries, What is my IP? reaches its
# results against the fake services, the window closes by Alt+F4, every entry
# of the menu is walked by keys (walk.sh), and the uninstaller
# removes what was installed. tessivo-cli runs from the installed folder, which
# the installer put on the PATH (/PATH) and the uninstaller takes off it again;
# first, the PATH edit's hard cases as rows (PATH before, after the install,
# after the uninstall). With TESSIVO_SIGN_CA set, every installed file verifies.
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
path_type() { timeout 60 "$wine" reg query "$envkey" /v Path 2>/dev/null | tr -d '\r' | grep -o 'REG_[A-Z_]*' | head -n 1; }
set_path() { timeout 60 "$wine" reg add "$envkey" /v Path /t REG_EXPAND_SZ /d "$1" /f >/dev/null 2>&1 || fail "the PATH cannot be set"; }
# The uninstaller copies itself away and returns at once: its work is done when its folder has gone.
uninstall() {
  timeout 120 "$wine" "$1/uninstall.exe" /S || fail "the uninstaller in $1 ended with status $?"
  for _ in $(seq 1 120); do [ ! -e "$1" ] && return 0; sleep 0.5; done
  fail "\"$1\" is still there: $(ls "$1" 2>&1 | tr '\n' ' ')"
}
# A silent install with /PATH that the installer refuses: a non-zero status, the
# reason on its standard error, nothing installed and the PATH as it was.
refused() {  # refused FOLDER WHY
  local status=0 before
  before=$(system_path)
  timeout 180 "$wine" "$installer" /S /PATH "/D=$1" >/dev/null 2>"$scratch/refused.txt" || status=$?
  [ $status -ne 0 ] || fail "a silent install to $1 with /PATH ended with status 0"
  grep -q "$2" "$scratch/refused.txt" || fail "the installer did not say why it refused $1: $(cat "$scratch/refused.txt")"
  [ "$(system_path)" = "$before" ] || fail "the refused install to $1 changed the PATH: $(system_path)"
  local unix=${1#C:\\}
  [ ! -e "$drive_c/${unix//\\//}" ] || fail "the refused install to $1 installed files"
  step "refused: $1 (status $status): $(tr -d '\r' <"$scratch/refused.txt" | head -n 1)"
}

# The PATH edits, each row ending with the PATH exactly as it was before its install.
step "PATH: a 900-character PATH grown to 1,100 before the uninstall"
long=$path_before
while [ ${#long} -lt 900 ]; do long="$long;C:\Tools\Kit ${#long}\bin"; done
set_path "$long"
timeout 180 "$wine" "$installer" /S /PATH || fail "the installer ended with status $?"
[ "$(system_path)" = "$long;C:\Program Files\Tessivo" ] || fail "the PATH is not the long one and the folder: $(system_path)"
[ "$(path_type)" = REG_EXPAND_SZ ] || fail "the PATH is now $(path_type), not REG_EXPAND_SZ"
grown="$(system_path)"
while [ ${#grown} -lt 1100 ]; do grown="$grown;D:\Later\Tool ${#grown}"; done
set_path "$grown"
uninstall "$installed"
ours='C:\Program Files\Tessivo'
expected=${grown/";$ours;"/;}
[ "$(system_path)" = "$expected" ] || fail "after the uninstall the PATH is $(system_path), not $expected"
[ ${#expected} -gt 1024 ] || fail "the grown PATH is only ${#expected} characters"

step "PATH: the folder already on it (in other letters) before the install"
set_path "$path_before;c:\program files\tessivo"
timeout 180 "$wine" "$installer" /S /PATH || fail "the installer ended with status $?"
[ "$(system_path)" = "$path_before;c:\program files\tessivo" ] || fail "the PATH changed: $(system_path)"
uninstall "$installed"
[ "$(system_path)" = "$path_before;c:\program files\tessivo" ] || fail "the uninstall took the user's own entry: $(system_path)"

step "PATH: a folder whose name holds \";\""
set_path "$path_before;C:\Tools"
refused 'C:\Tools;X\Tessivo' 'separates the PATH'

step "PATH: a folder outside Program Files"
refused 'C:\Tessivo' 'not under Program Files'
# Without /PATH the same folder takes the program, and the PATH stays untouched.
timeout 180 "$wine" "$installer" /S '/D=C:\Tessivo' || fail "the install to C:\Tessivo ended with status $?"
[ -f "$drive_c/Tessivo/tessivo.exe" ] || fail "nothing was installed to C:\Tessivo"
uninstall "$drive_c/Tessivo"
[ "$(system_path)" = "$path_before;C:\Tools" ] || fail "the PATH changed: $(system_path)"
set_path "$path_before"
# A computer name outside ASCII, as Windows gives it; Wine takes the Linux host's
# when its server starts, so it is set once that server runs.
computer="Jürgen-PC"
timeout 60 "$wine" reg add 'HKLM\System\CurrentControlSet\Services\Tcpip\Parameters' /v Hostname /d "$computer" /f \
  >/dev/null 2>&1 || fail "the computer name cannot be set"
step "installing silently: $(basename "$installer") /S /PATH"
timeout 180 "$wine" "$installer" /S /PATH || fail "the installer ended with status $?"
for f in tessivo.exe tesscore.dll appstate.dll appstate_settings.dll faultpost.dll tessivo-cli.exe tessivo_tools.dll tessivo_i18n.dll uninstall.exe; do
  [ -f "$installed/$f" ] || fail "\"$installed/$f\" was not installed"
done
[ -f "$shortcut" ] || fail "no Start-menu shortcut \"Tessivo\""
timeout 60 "$wine" reg query "$key" /v DisplayName 2>/dev/null | grep -q Tessivo ||
  fail "no Add/Remove Programs entry"
timeout 60 "$wine" reg query "$key" /v UninstallString 2>/dev/null | grep -q 'uninstall.exe' ||
  fail "the Add/Remove Programs entry names no uninstaller"
[ "$(system_path)" = "$path_before;C:\Program Files\Tessivo" ] || fail "the PATH is not the old one and the folder: $(system_path)"
if [ -n "${TESSIVO_SIGN_CA:-}" ]; then
  # Signed as installed, the uninstaller the installer wrote among them.
  mapfile -t signed < <(find "$installed" -type f \( -name '*.exe' -o -name '*.dll' \) | sort)
  bash "$(dirname "$0")/../../scripts/sign-windows.sh" verify "${signed[@]}" >/dev/null ||
    fail "an installed file does not verify"
  step "every installed program and library is signed (${#signed[@]} files)"
fi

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

step "every entry of the menu by keys (tests/windows/walk.sh)"
ping_target=$(sed -n 's/^ *ping me at: *\(127\.0\.0\.1:[0-9]*\).*/\1/p' "$scratch/fakenet.log" | tr -d '\r')
[ -n "$ping_target" ] || fail "fakenet named no ping target"
bash "$(dirname "$0")/walk.sh" "$probe" "$title" 'C:\Program Files\Tessivo\tessivo.exe' "$scratch" "$ping_target" ||
  fail "the walk through the menu failed"

step "uninstalling silently"
uninstall "$installed"
[ ! -e "$shortcut" ] || fail "the Start-menu shortcut is still there"
if timeout 60 "$wine" reg query "$key" >/dev/null 2>&1; then fail "the Add/Remove Programs entry is still there"; fi
[ "$(system_path)" = "$path_before" ] || fail "the PATH is not what it was before: $(system_path)"
step "passed"
