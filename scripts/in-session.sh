#!/usr/bin/env bash
# Runs inside dbus-run-session (scripts/test.sh): starts a keyring daemon whose
# files live in a temporary folder, then runs ctest under xvfb-run (CTEST_ARGS
# adds ctest options, such as a label filter).
set -euo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'tessivo-tests' | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
export TESSIVO_REQUIRE_SECRET_SERVICE=1
# The suite reads the English texts: a developer's own language must not reach
# it (the cases that speak another language choose it themselves).
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --timeout 300 -j"$(nproc)" ${CTEST_ARGS:-}
