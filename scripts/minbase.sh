#!/usr/bin/env bash
# A minimal Debian 12 system (debootstrap's minbase) in DIR, from the archive
# this machine's apt already uses: the clean install the package is tried on
# (tests/package/clean_install.sh). Does nothing when DIR already holds one.
#   minbase.sh DIR
set -euo pipefail
dir=$1
[ -x "$dir/usr/bin/apt-get" ] && exit 0
[ "$(id -u)" -eq 0 ] || { echo "minbase: debootstrap needs root" >&2; exit 1; }
bash "$(dirname "$0")/deps.sh" debootstrap >/dev/null
archive() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
    awk '$2 == "bookworm" && $3 == "main" { print $1; exit }'
}
mirror=$(archive)
# Lists never fetched on this machine name no archive yet.
[ -n "$mirror" ] || { apt-get update >/dev/null && mirror=$(archive); }
[ -n "$mirror" ] || { echo "minbase: apt lists no bookworm main archive to install from" >&2; exit 1; }
rm -rf "$dir.part"
debootstrap --variant=minbase bookworm "$dir.part" "$mirror" >"$dir.log" 2>&1 ||
  { tail -20 "$dir.log" >&2; exit 1; }
mv "$dir.part" "$dir"
