#!/usr/bin/env bash
# Every Windows file of a signed build verifies against the signer's root, with a
# valid timestamp: the programs and libraries as packed (the installer target's
# staged folder), the installer's PATH helper and the installer itself. And the
# check can fail: a file as the linker left it, or a signed one held against
# another root, does not verify.
#   tests/windows/signatures.sh BUILD-DIR INSTALLER    (TESSIVO_SIGN_CA, TESSIVO_SIGN_TSA_CA set)
set -euo pipefail
build=$1 installer=$2
here=$(cd "$(dirname "$0")" && pwd)
sign=$here/../../scripts/sign-windows.sh
: "${TESSIVO_SIGN_CA:?signatures.sh: TESSIVO_SIGN_CA names no root}"
stage=$build/packaging/stage
mapfile -t files < <(find "$stage" "$build/packaging/helper" -type f \( -name '*.exe' -o -name '*.dll' \) | sort)
for f in tessivo.exe tessivo-cli.exe tesscore.dll tessivo_tools.dll appstate.dll appstate_settings.dll faultpost.dll; do
  [ -f "$stage/$f" ] || { echo "signatures.sh: $f was not staged" >&2; exit 1; }
done
bash "$sign" verify "${files[@]}" "$installer" >"$build/signatures.log"
echo "signatures: ${#files[@]} files and the installer verify against $(basename "$TESSIVO_SIGN_CA")"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if bash "$sign" verify "$build/bin/tessivo.exe" >"$scratch/out" 2>&1; then
  echo "signatures.sh: an unsigned file verified" >&2
  exit 1
fi
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$scratch/other.key" -out "$scratch/other.pem" -days 1 \
  -subj "/CN=another root" 2>/dev/null
if TESSIVO_SIGN_CA=$scratch/other.pem bash "$sign" verify "$stage/tessivo.exe" >"$scratch/out" 2>&1; then
  echo "signatures.sh: a file verified against a root that did not sign it" >&2
  exit 1
fi
