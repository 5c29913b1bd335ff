#!/usr/bin/env bash
# Builds the release's files twice from the committed tree and compares them
# byte for byte: the two Debian packages, and (unless --no-windows) the Windows
# installer with every program and library in it, unsigned (a signature carries
# its own time). The two builds have their own source and build folders and
# start at different times; both take SOURCE_DATE_EPOCH from the commit.
#   scripts/reproducible.sh [--no-windows]
# REPRO_DIR moves the work (default build-repro). On a difference, diffoscope
# (when installed) says what differs, into REPRO_DIR/diffoscope-*.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
windows=1
[ "${1:-}" = --no-windows ] && windows=0
work=${REPRO_DIR:-$PWD/build-repro}
commit=$(git rev-parse HEAD)
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct "$commit")
# The maker's certificate is for releases: these builds are compared unsigned.
unset TESSIVO_SIGN_CERT TESSIVO_SIGN_KEY TESSIVO_SIGN_CA TESSIVO_SIGN_TSA_CA TESSIVO_SIGN_TIMESTAMP
rm -rf "$work"
mkdir -p "$work"
bash scripts/deps.sh diffoscope-minimal

build() {  # build NAME: sources, build folders and files in $work/NAME
  local at=$work/$1 start=$SECONDS
  mkdir -p "$at/source" "$at/files"
  git archive "$commit" | tar -x -C "$at/source"
  cmake -S "$at/source" -B "$at/linux" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >"$at/linux.log" 2>&1
  cmake --build "$at/linux" -j"$(nproc)" >>"$at/linux.log" 2>&1 || { tail -30 "$at/linux.log" >&2; return 1; }
  (cd "$at/linux" && cpack -G DEB -B "$at/cpack") >>"$at/linux.log" 2>&1 || { tail -30 "$at/linux.log" >&2; return 1; }
  cp "$at/cpack"/*.deb "$at/files/"
  if [ $windows = 1 ]; then
    WINDOWS_BUILD_DIR=$at/windows WINDOWS_CMAKE_ARGS=-DBUILD_TESTING=OFF \
      bash "$at/source/scripts/windows.sh" --no-tests >"$at/windows.log" 2>&1 || { tail -30 "$at/windows.log" >&2; return 1; }
    cp "$at/windows"/Tessivo\ v*\ setup.exe "$at/files/"
    cp "$at/windows/packaging/stage"/*.exe "$at/windows/packaging/stage"/*.dll "$at/windows/packaging/helper"/*.exe "$at/files/"
  fi
  echo "reproducible: build $1 took $((SECONDS - start)) s"
}

build first
sleep 2  # the second build starts at another second, whatever the machine's speed
build second

same=0 differ=0
for f in "$work/first/files"/*; do
  name=$(basename "$f")
  other=$work/second/files/$name
  if [ -f "$other" ] && cmp -s "$f" "$other"; then
    same=$((same + 1))
    printf 'reproducible: same  %s  %s\n' "$(sha256sum "$f" | cut -c1-16)" "$name"
  else
    differ=$((differ + 1))
    echo "reproducible: DIFFERS $name"
    if [ -f "$other" ] && command -v diffoscope >/dev/null; then
      timeout 900 diffoscope --text "$work/diffoscope-$name.txt" "$f" "$other" >/dev/null 2>&1 || true
      head -c 4000 "$work/diffoscope-$name.txt"
    fi
  fi
done
[ "$(ls "$work/first/files" | wc -l)" = "$(ls "$work/second/files" | wc -l)" ] || { echo "reproducible: the builds made different files" >&2; exit 1; }
[ $differ = 0 ] || { echo "reproducible: $differ of $((same + differ)) files differ between two builds of $commit" >&2; exit 1; }
echo "reproducible: all $same files are the same in two builds of $commit"
