#!/usr/bin/env bash
# Installs what is missing, builds, and runs the suite: inside a private
# session bus with a throwaway keyring (the real Secret Service), with the GUI
# tests on a private X server.
#   scripts/test.sh          the suite (about ten minutes)
#   scripts/test.sh --all    then fuzzing, the sanitizer builds and the Windows
#                            stages (scripts/ci-extra.sh, about an hour); CI=true
#                            does the same
set -euo pipefail
cd "$(dirname "$0")/.."
extra=false
[ "${CI:-}" = true ] && extra=true
for arg in "$@"; do
  case $arg in
    --all) extra=true ;;
    *) echo "usage: $0 [--all]" >&2; exit 2 ;;
  esac
done
bash scripts/deps.sh
bash scripts/build.sh
export BUILD_DIR=${BUILD_DIR:-build}
timeout 3000 dbus-run-session -- bash scripts/in-session.sh
if $extra; then
  bash scripts/ci-extra.sh
else
  echo "test.sh: fuzzing, sanitizer and Windows stages left out (scripts/test.sh --all, or CI=true, runs them)"
fi
