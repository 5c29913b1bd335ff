#!/usr/bin/env bash
# The package on this machine: dpkg -i (missing dependencies from apt-get -f
# install), `tessivo` found on PATH and started by the desktop entry's Exec
# line until its main menu is up, then dpkg -r removes every file it put down.
#   deb_install.sh DEB FAKENET VERSION APP_ID
set -euo pipefail
deb=$1 FAKENET=$2 VERSION=$3 app_id=$4
source "$(dirname "$0")/common.sh"
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root; run the tests as root to try dpkg -i and dpkg -r"
if dpkg-query -W -f='${Status}' tessivo 2>/dev/null | grep -q 'install ok installed'; then
  skip "tessivo is already installed here; this test does not replace it"
fi
ensure_display "$@"

export DEBIAN_FRONTEND=noninteractive
cleanup_steps+=("dpkg -P tessivo >/dev/null 2>&1")
if ! dpkg -i "$deb" >"$scratch/dpkg.log" 2>&1; then
  apt-get -f install -y --no-install-recommends >>"$scratch/dpkg.log" 2>&1 || fail "dependencies: $(cat "$scratch/dpkg.log")"
fi
dpkg-query -W -f='${Status}' tessivo | grep -q 'install ok installed' || fail "not installed: $(cat "$scratch/dpkg.log")"
[ "$(command -v tessivo)" = /usr/bin/tessivo ] || fail "tessivo is not on PATH as /usr/bin/tessivo"
[ "$(command -v tessivo-cli)" = /usr/bin/tessivo-cli ] || fail "tessivo-cli is not on PATH as /usr/bin/tessivo-cli"
# The command-line program finds its private libraries as installed, and its man page is there.
tessivo-cli --version | grep -qx "tessivo-cli $VERSION" ||
  fail "tessivo-cli --version: $(tessivo-cli --version 2>&1)"
[ -f /usr/share/man/man1/tessivo-cli.1.gz ] || fail "no man page for tessivo-cli"

entry=/usr/share/applications/$app_id.desktop
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ -n "$exec_line" ] || fail "$entry has no Exec line"
exec_line=$(sed 's/ *%[A-Za-z]//g' <<<"$exec_line")  # field codes take no value here
[ -f "/usr/share/icons/hicolor/scalable/apps/$(sed -n 's/^Icon=//p' "$entry").svg" ] ||
  fail "the entry's icon is not installed"
start_fake_home "$scratch/home"
read -ra argv <<<"$exec_line"
run_until_menu "$scratch/home" "$scratch" "${argv[@]}"

dpkg-query -L tessivo >"$scratch/listed"
dpkg -r tessivo >"$scratch/remove.log" 2>&1 || fail "dpkg -r: $(cat "$scratch/remove.log")"
left=()
while IFS= read -r f; do
  # Folders shared with other packages stay; files and our own folders go.
  if [ -e "$f" ] && { [ ! -d "$f" ] || [[ $f == */tessivo ]]; }; then left+=("$f"); fi
done <"$scratch/listed"
[ ${#left[@]} -eq 0 ] || fail "left behind after dpkg -r: ${left[*]}"
dpkg-query -W -f='${Status}' tessivo 2>/dev/null | grep -q 'install ok installed' && fail "still installed"
echo "ok"
