#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz and runs each
# for SECONDS (default 60), after replaying its saved regression inputs. Fails on
# any crash, leak, timeout (5 s per input) or out-of-memory (2 GiB).
#   scripts/fuzz.sh [SECONDS]   SECONDS=0 replays the regressions and seeds only
# FUZZ_BUILD_DIR, FUZZ_TARGETS (names, space separated) and FUZZ_REPORT (a file
# for the summary table) override the defaults.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}
fixtures=$PWD/tests/fixtures
here=$PWD

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
CC=${FUZZ_CC:-clang-14} CXX=${FUZZ_CXX:-clang++-14} \
  cmake -S . -B "$build" -DTESSIVO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$build" --target fuzzers -j"$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
limits=(-timeout=5 -rss_limit_mb=2048 -malloc_limit_mb=2048)
artifacts=${FUZZ_ARTIFACTS:-$here/$build/artifacts}
mkdir -p "$artifacts"
[ -d "$fixtures" ] || echo "fuzz: no fixtures at $fixtures; seeding from tests/fuzz/seeds only" >&2

report=${FUZZ_REPORT:-$work/report.txt}
printf '%-24s %12s %8s  %s\n' target executions coverage result >"$report"
failed=0
while IFS='|' read -r name binary globs; do
  [ -n "$name" ] || continue
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $name "* ]]; then continue; fi
  corpus=$work/corpus/$name
  mkdir -p "$corpus"
  # Seeds: the fixtures the target names, and the small ones kept here.
  for glob in $globs; do
    for f in "$fixtures"/$glob; do
      [ -f "$f" ] && cp "$f" "$corpus/$(printf '%s' "${f#"$fixtures"/}" | tr '/' '_')"
    done
  done
  [ -d "tests/fuzz/seeds/$name" ] && cp tests/fuzz/seeds/"$name"/* "$corpus/" 2>/dev/null || true
  regressions=()
  [ -d "tests/fuzz/regressions/$name" ] && mapfile -t regressions < <(find "tests/fuzz/regressions/$name" -type f)
  log=$work/$name.log
  result=ok
  # Every input found before must stay harmless.
  if [ ${#regressions[@]} -gt 0 ] && ! "$binary" "${limits[@]}" "${regressions[@]}" >"$log" 2>&1; then
    result="regression fails"
  elif [ "$seconds" -eq 0 ]; then
    "$binary" "${limits[@]}" -runs=0 "$corpus" >"$log" 2>&1 || result=failed
  else
    "$binary" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$artifacts/$name-" "$corpus" >"$log" 2>&1 || result=failed
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  printf '%-24s %12s %8s  %s\n' "$name" "${runs:--}" "${cov:--}" "$result" >>"$report"
  if [ "$result" != ok ]; then
    failed=1
    echo "fuzz: $name: $result" >&2
    grep -E -A30 'ERROR: |runtime error|==ERROR|Test unit written' "$log" | head -60 >&2 || tail -40 "$log" >&2
    echo "fuzz: keep the input that failed in tests/fuzz/regressions/$name/ once it is fixed" >&2
  fi
done <"$build/tests/fuzz/targets.txt"
cat "$report"
exit $failed
