#!/usr/bin/env bash
# The slower checks that scripts/test.sh adds after the suite:
#   1. the fuzz targets, a short run each plus every saved regression input;
#   2. the whole suite (unit and GUI) built with ASan + UBSan, halting on the first error;
#   3. the worker hand-over tests built with ThreadSanitizer;
#   4. the Windows program cross-built with MinGW-w64 and signed with a throw-away
#      certificate, its tests and installer under Wine (scripts/windows.sh; its
#      libraries are built once into ~/.cache/tessivo);
#   5. the release's files built twice and compared byte for byte (scripts/reproducible.sh);
#   6. the main build's packages installed in a clean minimal Debian system, the
#      command line alone, then the window with its dialogs drawn under openbox
#      (tests/package/clean_install.sh).
# scripts/test.sh runs them with --all or when CI=true; alone they run unconditionally.
# FUZZ_SECONDS sets the run per fuzz target (default 12: fifteen targets in less time than fourteen took at 15).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
supp=$PWD/tests/sanitizers
timings=()
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "=== ci-extra: $name"
  "$@"
  timings+=("$(printf '%-34s %5d s' "$name" $((SECONDS - start)))")
}

# A build of the tests with the given sanitizer flags (gcc, as the main build).
sanitized_build() {
  local dir=$1 flags=$2
  shift 2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSIVO_HARDEN=OFF -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
  cmake --build "$dir" -j"$jobs" "$@"
}

asan_suite() {
  export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  export LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0
  # The unit and GUI tests; the packages and the end-to-end runs are the main build's.
  BUILD_DIR=build-asan CTEST_ARGS="-L ^(unit|gui)\$" timeout 3000 dbus-run-session -- bash scripts/in-session.sh
}

tsan_handover() {
  # TSan's shadow memory needs a fixed layout: no address randomisation.
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    setarch "$(uname -m)" -R build-tsan/tests/tessivo_unit_tests --gtest_filter='Exchange.*:Workers.*:Translations.*:Until.*'
}

# The minimal system downloads and unpacks while the builds below keep the cores busy.
minbase=${TESSIVO_CACHE:-$HOME/.cache/tessivo}/minbase-bookworm
mkdir -p "$(dirname "$minbase")"
bash scripts/minbase.sh "$minbase" >"$minbase.out" 2>&1 &
minbase_pid=$!

clean_install() {
  wait "$minbase_pid" || { cat "$minbase.out" >&2; return 1; }
  local out
  out=$(TESSIVO_MINBASE=$minbase timeout 900 ctest --test-dir build -R '^Package\.(Build|CleanInstall)$' --output-on-failure) ||
    { echo "$out"; return 1; }
  echo "$out" | grep -E 'Package\.CleanInstall'
  # A skip here would hide the check: the system was prepared for it.
  echo "$out" | grep -qE 'Package\.CleanInstall .*Passed'
}

stage "fuzz build and ${FUZZ_SECONDS:-12} s per target" bash scripts/fuzz.sh "${FUZZ_SECONDS:-12}"
# No vptr check: wxDynamicCast static_casts before it checks the type, which that check reports.
stage "ASan+UBSan build" sanitized_build build-asan \
  "-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined" \
  --target tessivo_unit_tests tessivo_gui_tests tessivo_cli_tests tessivo fakenet xdestroy xlook
stage "ASan+UBSan suite" asan_suite
stage "TSan build" sanitized_build build-tsan "-fsanitize=thread" --target tessivo_unit_tests
stage "TSan worker hand-over tests" tsan_handover
stage "Windows build, Wine tests, installer" bash scripts/windows.sh
stage "reproducible: two builds compared" bash scripts/reproducible.sh
stage "clean install in a minbase chroot" clean_install
printf 'ci-extra: %s\n' "${timings[@]}"
