#!/usr/bin/env bash
# Installs the Debian packages Tessivo needs to build, run and test, and any named
# on the command line; only what is missing.
set -euo pipefail
packages=(
  build-essential cmake pkg-config ca-certificates
  libwxgtk3.2-dev libgtk-3-dev gettext wx3.2-i18n
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libspdlog-dev libsecret-1-dev
  libgtest-dev libcpp-httplib-dev libpugixml-dev libidn2-dev libcli11-dev libhowardhinnant-date-dev
  xvfb xauth dbus openssl gnome-keyring
  dpkg-dev file lintian desktop-file-utils appstream librsvg2-bin minisign xdotool curl git
  zlib1g-dev iproute2 osslsigncode python3
  at-spi2-core libatspi2.0-dev libxtst-dev openbox orca
  clang-14 libclang-rt-14-dev
)
# More for one script's own needs (scripts/windows.sh: the cross compiler, Wine, NSIS).
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
