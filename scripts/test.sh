#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit tests directly,
# GUI tests under a private X server (xvfb-run) and a private session bus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
build=${BUILD_DIR:-build}
timeout 3000 dbus-run-session -- \
  xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$build" --output-on-failure --timeout 300 -j"$(nproc)"
