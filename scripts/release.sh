#!/usr/bin/env bash
# Cuts a release: builds the Debian package for VERSION, signs it with
# minisign, and lays OUT-DIR out as the maker's site serves it:
#   OUT-DIR/files/update files/Tessivo Version.txt   VERSION/DESCRIPTION
#   OUT-DIR/files/Tessivo vVERSION setup.deb         and its .minisig
#   OUT-DIR/files/tessivo-cli_DEBVERSION_ARCH.deb     the command line alone, and its .minisig
# Each signature's trusted comment is "timestamp:<unix time>", a tab and
# "file:<installer name>", which the program requires. It prints the public key
# that update_pubkey must hold; the package it builds trusts that key for the
# updates that follow.
#
#   scripts/release.sh VERSION "DESCRIPTION" SECRET-KEY-FILE OUT-DIR
#
# TESSIVO_RELEASE_DEB=FILE signs a package already built for VERSION instead of
# building one (and the command line's package beside it, when there is one);
# TESSIVO_RELEASE_BUILD_DIR moves the build (default build-release). The build
# takes its times from the commit (SOURCE_DATE_EPOCH): the same commit gives the
# same bytes (scripts/reproducible.sh shows it).
# The Windows installer "Tessivo vVERSION setup.exe" is signed the same way and
# served beside the package when there is one: TESSIVO_RELEASE_EXE=FILE names one
# built for VERSION, TESSIVO_RELEASE_WINDOWS=1 builds it (scripts/windows.sh).
# Its programs, libraries and the installer itself carry the maker's Authenticode
# signature (scripts/sign-windows.sh: TESSIVO_SIGN_CERT, TESSIVO_SIGN_KEY,
# TESSIVO_SIGN_TIMESTAMP), checked against TESSIVO_SIGN_CA before it is published.
# On any refusal or failure nothing is written to OUT-DIR.
set -euo pipefail
export LC_ALL=C  # letter ranges below mean ASCII letters only

die() { echo "release.sh: $*" >&2; exit 1; }
[ $# -eq 4 ] || { echo "usage: scripts/release.sh VERSION \"DESCRIPTION\" SECRET-KEY-FILE OUT-DIR" >&2; exit 2; }
version=$1 description=$2 key=$3 out=$4
repo=$(cd "$(dirname "$0")/.." && pwd)

# The update check offers only versions made of these; anything else would never be offered.
[[ $version =~ ^[A-Za-z0-9._-]+$ ]] ||
  die "version \"$version\" may hold only letters, digits, dots, hyphens and underscores"
# The program offers only a version newer than its own, both dotted numbers.
[[ $version =~ ^[0-9]+(\.[0-9]+)*$ ]] ||
  echo "release.sh: warning: \"$version\" is not dotted numbers; the update check will not offer it" >&2
# The version file is VERSION/DESCRIPTION, split at the first "/".
[ -n "$description" ] || die "the description is empty"
[[ $description != */* ]] || die "the description may not hold \"/\": the version file splits at it"
[ -f "$key" ] || die "secret key file \"$key\" does not exist"
# A minisign secret key: a comment line, then 158 bytes in base64 that start with "Ed".
keybytes=$(sed -n 2p "$key" | base64 -d 2>/dev/null | head -c 2 || true)
keysize=$(sed -n 2p "$key" | base64 -d 2>/dev/null | wc -c || true)
[[ $(head -n 1 "$key") == "untrusted comment:"* && $keybytes == Ed && $keysize -eq 158 ]] ||
  die "\"$key\" is not a minisign secret key (make one with: minisign -G -s FILE -p FILE.pub)"
command -v minisign >/dev/null || die "minisign is missing (apt-get install minisign)"
git -C "$repo" rev-parse --git-dir >/dev/null 2>&1 || die "$repo is not a git working tree"
[ -z "$(git -C "$repo" status --porcelain)" ] ||
  die "the working tree has uncommitted changes; a release is built from a clean tree only"
# A Windows installer is published signed only, checked against the maker's root.
if [ -n "${TESSIVO_RELEASE_WINDOWS:-}" ] || [ -n "${TESSIVO_RELEASE_EXE:-}" ]; then
  [ -n "${TESSIVO_SIGN_CA:-}" ] && [ -f "$TESSIVO_SIGN_CA" ] ||
    die "TESSIVO_SIGN_CA names no root certificate to check the Windows files' signatures against"
  command -v osslsigncode >/dev/null || die "osslsigncode is missing (apt-get install osslsigncode)"
fi
if [ -n "${TESSIVO_RELEASE_WINDOWS:-}" ] && [ -z "${TESSIVO_RELEASE_EXE:-}" ]; then
  [ -n "${TESSIVO_SIGN_CERT:-}" ] && [ -n "${TESSIVO_SIGN_KEY:-}" ] && [ -n "${TESSIVO_SIGN_TIMESTAMP:-}" ] ||
    die "the Windows files are signed with the maker's certificate: set TESSIVO_SIGN_CERT, TESSIVO_SIGN_KEY and TESSIVO_SIGN_TIMESTAMP"
fi
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git -C "$repo" log -1 --format=%ct)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# Tries the key before the long build: a wrong password or a damaged key stops
# here (a key with a password asks for it here and once more for the package).
echo probe >"$stage/probe"
minisign -R -s "$key" -p "$stage/key.pub" >/dev/null &&
  minisign -S -s "$key" -m "$stage/probe" >/dev/null &&
  minisign -V -q -p "$stage/key.pub" -m "$stage/probe" >/dev/null 2>&1 ||
  die "the secret key \"$key\" cannot be used (wrong password or damaged file)"
pubkey=$(sed -n 2p "$stage/key.pub")

deb_version=${version//[-_]/\~}
[[ $deb_version =~ ^[0-9] ]] || deb_version="0~$deb_version"
name="Tessivo v$version setup.deb"
mkdir -p "$stage/files/update files"
if [ -n "${TESSIVO_RELEASE_DEB:-}" ]; then
  cp "$TESSIVO_RELEASE_DEB" "$stage/files/$name" || die "cannot read $TESSIVO_RELEASE_DEB"
  for cli in "$(dirname "$TESSIVO_RELEASE_DEB")"/tessivo-cli_*.deb; do
    [ ! -f "$cli" ] || cp "$cli" "$stage/files/"
  done
else
  build=${TESSIVO_RELEASE_BUILD_DIR:-$repo/build-release}
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DTESSIVO_RELEASE_VERSION="$version" -DTESSIVO_RELEASE_NOTE="${description%%$'\n'*}" \
    -DTESSIVO_UPDATE_PUBKEY="$pubkey" >&2
  cmake --build "$build" -j"$(nproc)" >&2
  (cd "$build" && cpack -G DEB -B "$stage/cpack") >&2
  mv "$stage/cpack/$name" "$stage/files/$name" || die "cpack made no \"$name\""
  mv "$stage/cpack"/tessivo-cli_*.deb "$stage/files/" || die "cpack made no tessivo-cli package"
fi
[ "$(dpkg-deb -f "$stage/files/$name" Package 2>/dev/null)" = tessivo ] || die "\"$name\" is not the tessivo package"
got=$(dpkg-deb -f "$stage/files/$name" Version)
[ "$got" = "$deb_version" ] || die "the package carries version $got, not $deb_version"

# The trusted comment names the file: the program refuses a signature made for
# another file, so an older signed installer cannot pass for a newer one.
stamp=$(date +%s)
sign() {  # sign FILE-NAME: signs $stage/files/FILE-NAME for that name, then checks it
  minisign -S -s "$key" -m "$stage/files/$1" -t "timestamp:$stamp"$'\t'"file:$1" >/dev/null || return 1
  minisign -V -q -p "$stage/key.pub" -m "$stage/files/$1" || return 1
  [ "$(sed -n 3p "$stage/files/$1.minisig")" = "trusted comment: timestamp:$stamp"$'\t'"file:$1" ]
}
sign "$name" || die "signing \"$name\" failed"
cli_name=
for cli in "$stage/files"/tessivo-cli_*.deb; do
  [ -f "$cli" ] || continue
  [ -z "$cli_name" ] || die "more than one tessivo-cli package beside the package"
  cli_name=$(basename "$cli")
  [ "$(dpkg-deb -f "$cli" Package 2>/dev/null)" = tessivo-cli ] || die "\"$cli_name\" is not the tessivo-cli package"
  [ "$(dpkg-deb -f "$cli" Version)" = "$deb_version" ] || die "\"$cli_name\" carries version $(dpkg-deb -f "$cli" Version), not $deb_version"
  sign "$cli_name" || die "signing \"$cli_name\" failed"
done

exe="Tessivo v$version setup.exe"
if [ -n "${TESSIVO_RELEASE_EXE:-}" ]; then
  cp "$TESSIVO_RELEASE_EXE" "$stage/files/$exe" || die "cannot read $TESSIVO_RELEASE_EXE"
elif [ -n "${TESSIVO_RELEASE_WINDOWS:-}" ]; then
  wbuild=${TESSIVO_RELEASE_WINDOWS_BUILD_DIR:-$repo/build-release-windows}
  WINDOWS_BUILD_DIR=$wbuild WINDOWS_CMAKE_ARGS="-DBUILD_TESTING=OFF -DTESSIVO_RELEASE_VERSION=$version -DTESSIVO_UPDATE_PUBKEY=$pubkey" \
    bash "$repo/scripts/windows.sh" --no-tests >&2
  cp "$wbuild/$exe" "$stage/files/$exe" || die "the Windows build made no \"$exe\""
fi
if [ -f "$stage/files/$exe" ]; then
  [ "$(head -c 2 "$stage/files/$exe")" = MZ ] || die "\"$exe\" is not a Windows program"
  bash "$repo/scripts/sign-windows.sh" verify "$stage/files/$exe" >&2 ||
    die "the Windows installer \"$exe\" does not carry a valid signature of the maker's"
  sign "$exe" || die "signing the Windows installer \"$exe\" failed"
fi
printf '%s/%s' "$version" "$description" >"$stage/files/update files/Tessivo Version.txt"

mkdir -p "$out/files/update files"
install -m 644 "$stage/files/$name" "$stage/files/$name.minisig" "$out/files/"
[ -z "$cli_name" ] || install -m 644 "$stage/files/$cli_name" "$stage/files/$cli_name.minisig" "$out/files/"
install -m 644 "$stage/files/update files/Tessivo Version.txt" "$out/files/update files/"
[ ! -f "$stage/files/$exe" ] || install -m 644 "$stage/files/$exe" "$stage/files/$exe.minisig" "$out/files/"
echo "Release $version written to $out:"
echo "  files/update files/Tessivo Version.txt"
echo "  files/$name"
echo "  files/$name.minisig"
[ -z "$cli_name" ] || echo "  files/$cli_name and its .minisig"
[ ! -f "$stage/files/$exe" ] || echo "  files/$exe and its .minisig"
echo "Public key (update_pubkey): $pubkey"
