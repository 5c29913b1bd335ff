#!/usr/bin/env bash
# The Windows program, cross-built on Debian with MinGW-w64, and its tests under Wine:
#   scripts/windows.sh             build tessivo.exe and the installer, then test them
#   scripts/windows.sh --no-tests  build only
# The libraries come from Debian's source packages, built once into
# ~/.cache/tessivo/mingw-<versions> (scripts/windows-deps.sh; TESSIVO_CACHE moves it).
# WINDOWS_BUILD_DIR moves the build (default build-windows); WINDOWS_CMAKE_ARGS adds
# configure options (scripts/release.sh passes the release's version and key).
# TESSIVO_SIGN_* (scripts/sign-windows.sh) sign the files; the tests' build is
# signed with a throw-away certificate when none is given.
set -euo pipefail
cd "$(dirname "$0")/.."
run_tests=1
[ "${1:-}" = --no-tests ] && run_tests=0

# Wine's own fonts, TLS (Schannel goes through GnuTLS) and X extensions are only
# recommended by its packages, which deps.sh does not install: named here.
bash scripts/deps.sh g++-mingw-w64-x86-64-posix wine64 wine fonts-wine libgnutls30 libxrender1 libxi6 \
  libxrandr2 libxcursor1 libxfixes3 libxinerama1 libxcomposite1 nsis dpkg-dev
prefix=$(bash scripts/windows-deps.sh)
build=${WINDOWS_BUILD_DIR:-build-windows}
mkdir -p "$build"

# Signed with the maker's certificate when TESSIVO_SIGN_CERT names one
# (scripts/sign-windows.sh); for the tests, with a throw-away one made here, so
# that what is tried under Wine is what a release ships.
# What this run starts or mounts ends with it.
cleanup_steps=()
trap 'for step in "${cleanup_steps[@]}"; do eval "$step"; done' EXIT
sign=OFF
if [ -n "${TESSIVO_SIGN_CERT:-}" ]; then
  sign=ON
elif [ $run_tests = 1 ]; then
  eval "$(bash tests/windows/test-signer.sh "$PWD/$build/signer")"
  cleanup_steps+=("kill \"\$(cat '$build/signer/tsa.pid')\" 2>/dev/null || true")
  sign=ON
fi

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DTESSIVO_MINGW_PREFIX="$prefix" -DwxWidgets_CONFIG_EXECUTABLE="$prefix/bin/wx-config" \
  -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_USE_STATIC_LIBS=ON -DTESSIVO_SIGN=$sign ${WINDOWS_CMAKE_ARGS:-} \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)"
cmake --build "$build" --target installer
installer=$(ls "$build"/Tessivo\ v*\ setup.exe)
echo "windows: $build/bin/tessivo.exe and $installer"
if [ $sign = ON ] && [ -n "${TESSIVO_SIGN_CA:-}" ]; then
  bash tests/windows/signatures.sh "$build" "$installer"
fi
[ $run_tests = 1 ] || exit 0

# A new Wine prefix for every run, so that nothing an earlier one installed is
# taken for this one's; nothing asks to install Mono or Gecko.
export WINEPREFIX=$PWD/$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The prefix's user takes Wine's name from USER: one outside ASCII and outside the
# Western code page, so that every path under the profile (settings, temporary
# files, downloads) is one the ANSI code page cannot hold.
export USER="Łukasz" LOGNAME="Łukasz"
/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
rm -rf "$WINEPREFIX"
wine=/usr/lib/wine/wine64
timeout 120 "$wine" wineboot --init >/dev/null 2>&1 || true
# A Wine session's desktop (explorer.exe) belongs to the X display it started
# on, and lives as long as the wineserver: the one wineboot started has none, and
# a window program joining it cannot even create its windows (CreateWindowEx
# gives NULL: wx's "can't set focus to invalid window"). Each phase below starts
# on a wineserver of its own, once the previous one has ended.
wine_session_ends() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w >/dev/null 2>&1 || true
}
wine_session_ends
# Left out under Wine, where its emulation differs from Windows (each passes on Linux):
#   Download.NoReply…: Wine's Schannel accepts an unknown CA when no CA file is named;
#   WhoisLookup.FailuresAreErrors: Wine ends a connection reset by SO_LINGER 0 as an orderly close
#     (tests/windows/reset.cpp, wine_reset.exe, shows it with Winsock alone);
#   HttpFailures.EachEndsInAnErrorWithItsCause: a stalled body comes back as a receive failure, not a time-out;
#   SpeedtestClient.UploadsCount…: Wine's loopback is too slow for the upload window to need a second round.
wine_differs='^(Download\.NoReplyAnErrorStatusOrARedirectToPlainHttpFailsTheStart|WhoisLookup\.FailuresAreErrors|HttpFailures\.EachEndsInAnErrorWithItsCause|SpeedtestClient\.UploadsCountWhatTheServerTookFromTheWorkingStreams)$'
# Wine's crypt32 calls an ECDSA signature with a short r or s bad (wine_ecdsa.exe shows
# it with crypt32 alone): Schannel's "CertGetCertificateChain error mask: 0x00000008"
# (CERT_TRUST_IS_NOT_SIGNATURE_VALID) for about one test process in 64, each with a
# CA and two signatures of its own. The test CA signs again until both are full.
# Wine starts some of its services (rpcss, svchost, plugplay) the first time a
# program needs them, and they inherit that program's standard output: ctest then
# waits for the service to end with the wineserver, and a test that took half a
# second is charged the whole run (a skipped one once took 117 s of its 120).
# They start here first, under a wineserver that stays for the run.
/usr/lib/wine/wineserver -p
"$wine" "$build/bin/tessivo_unit_tests.exe" --gtest_filter='LocalAddress.*:PingAttempt.ConnectsOrFails' >/dev/null 2>&1 || true
timeout 2400 ctest --test-dir "$build" -L unit -E "$wine_differs" --output-on-failure --timeout 300 -j"$(nproc)" |
  tee "$build/unit-tests.log"
# The update opens fetched code: its checks decide here too, none may skip.
no_skips() {
  local skipped
  skipped=$(grep -E '^[[:space:]]*[0-9]+ - (Update|Minisign)[A-Za-z]*\..*Skipped' "$1" || true)
  [ -z "$skipped" ] || { echo "windows: update tests skipped under Wine:" >&2; echo "$skipped" >&2; exit 1; }
}
no_skips "$build/unit-tests.log"
wine_session_ends
if "$wine" "$build/bin/wine_ecdsa.exe" >/dev/null 2>&1; then
  echo "windows: Wine now verifies an ECDSA signature with a short r: the test CA need not sign again for it"
fi
# The GUI tests drive one wx program on one X server at a time. Left out:
#   Whois.AReplyCutOffByAResetIsNoRecord: the reset read as an orderly close (wine_reset.exe).
# The Msaa tests check every control's name and focus, and that all else is left to the
# system's own object for it; the roles, ticks and rows that object gives on Windows are
# checked there only: Wine 8.0's answers every window as a plain client area with no rows
# (tests/windows/msaa.cpp, wine_msaa.exe, shows it without wx).
# The rest decide on their first try, as the unit tests and the smoke test do: the one
# that once in about ten runs saw no request reach its fake within 10 s
# (Tools.ClosingTheWindowDuringAWaitEndsItsWorkPromptly) had met the short signature
# above, its TLS handshake ending in the chain check before any request was sent.
wine_gui_differs='^(Whois\.AReplyCutOffByAResetIsNoRecord)$'
if "$wine" "$build/bin/wine_reset.exe" >/dev/null 2>&1; then
  echo "windows: Wine now reports a reset connection as Windows does: WhoisLookup.FailuresAreErrors and Whois.AReplyCutOffByAResetIsNoRecord can run"
fi
wine_session_ends
# Windows has no /dev/full: a drive of 1 MiB that a download overflows, for the
# update's failed write (mounting it takes root, as the rest of this script does).
full=$PWD/$build/full-drive
mkdir -p "$full"
mountpoint -q "$full" || mount -t tmpfs -o size=1m tessivo-full "$full"
cleanup_steps+=("umount '$full' 2>/dev/null || true")
ln -sfn "$full" "$WINEPREFIX/dosdevices/t:"
export TESSIVO_FULL_DRIVE='T:'
# winprobe first checks that this session can show a window at all.
rm -f "$build/wine_msaa.same"
if timeout 720 xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "'$wine' '$build/bin/winprobe.exe' desktop &&
  { '$wine' '$build/bin/wine_msaa.exe' >'$build/wine_msaa.log' 2>&1 && touch '$build/wine_msaa.same' || true; } &&
  ctest --test-dir '$build' -L gui -E '$wine_gui_differs' --output-on-failure --timeout 60" \
  >"$build/gui-tests.log" 2>&1; then
  echo "windows: GUI tests under Wine: $(grep -E 'tests passed' "$build/gui-tests.log")"
  no_skips "$build/gui-tests.log"
  if [ -f "$build/wine_msaa.same" ]; then
    echo "windows: Wine's accessible objects now answer as Windows' do (wine_msaa.exe): the Msaa tests can check roles, ticks and rows here"
  fi
else
  echo "windows: GUI tests under Wine FAILED: $(grep -E '^desktop: no|tests passed' "$build/gui-tests.log" || echo 'did not finish')"
  sed -n '/The following tests FAILED/,$p' "$build/gui-tests.log"
  tail -40 "$build/gui-tests.log"
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  exit 1
fi
wine_session_ends
# Wine sends SC_RESTORE to a maximised window that its program resizes, as every
# screen's present() does; Windows does not. wx then gave the focus back to a
# screen hidden since (tesscore/mywin.cpp keeps it where it is); wine_restore.exe
# shows the difference with the Win32 API alone.
if timeout 60 xvfb-run -a -s "-screen 0 1280x1024x24" "$wine" "$build/bin/wine_restore.exe" >/dev/null 2>&1; then
  echo "windows: Wine now sends no restore to a maximised window its program resizes, as Windows does"
fi
wine_session_ends
# The installed program, and every entry of its menu walked by keys (walk.sh, about a minute).
timeout 900 xvfb-run -a -s "-screen 0 1280x1024x24" bash tests/windows/smoke.sh "$build" "$installer"
/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
