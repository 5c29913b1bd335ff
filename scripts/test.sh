#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: inside a private
# session bus with a throwaway keyring (the real Secret Service), with the GUI
# tests on a private X server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
export BUILD_DIR=${BUILD_DIR:-build}
timeout 3000 dbus-run-session -- bash scripts/in-session.sh
# Fuzzing and the sanitizer builds (TESSIVO_SKIP_EXTRA=1 skips them outside CI).
bash scripts/ci-extra.sh
