#!/usr/bin/env bash
# Authenticode for the Windows files, with Debian's osslsigncode:
#   scripts/sign-windows.sh sign FILE...     signs each file in place, with a timestamp
#   scripts/sign-windows.sh verify FILE...   checks each against the signer's root
# The signer is the maker's and comes from the environment, never from the repository:
#   TESSIVO_SIGN_CERT           the certificate and the chain above it (PEM or DER)
#   TESSIVO_SIGN_KEY            the private key: a file, or a PKCS#11 URI ("pkcs11:…")
#   TESSIVO_SIGN_PKCS11_MODULE  for a PKCS#11 key: the token's module (.so)
#   TESSIVO_SIGN_PASS_FILE      the key file's password, read from this file (optional)
#   TESSIVO_SIGN_TIMESTAMP      an RFC 3161 time-stamping service's URL: the signature
#                               stays valid after the certificate expires
#   TESSIVO_SIGN_CA             for verify: the root certificate(s) to trust
#   TESSIVO_SIGN_TSA_CA         for verify: the time-stamping service's root(s)
set -euo pipefail
die() { echo "sign-windows.sh: $*" >&2; exit 1; }
[ $# -ge 2 ] && [[ $1 == sign || $1 == verify ]] || { echo "usage: scripts/sign-windows.sh sign|verify FILE..." >&2; exit 2; }
command -v osslsigncode >/dev/null || die "osslsigncode is missing (apt-get install osslsigncode)"
verb=$1
shift

if [ "$verb" = verify ]; then
  : "${TESSIVO_SIGN_CA:?sign-windows.sh: TESSIVO_SIGN_CA names no root certificate to verify against}"
  args=(-CAfile "$TESSIVO_SIGN_CA")
  [ -z "${TESSIVO_SIGN_TSA_CA:-}" ] || args+=(-TSA-CAfile "$TESSIVO_SIGN_TSA_CA")
  for f in "$@"; do
    out=$(osslsigncode verify "${args[@]}" -in "$f" 2>&1) || { echo "$out" >&2; die "\"$f\" does not verify"; }
    # A file signed without a timestamp would stop verifying when the certificate expires.
    grep -q "Timestamp Server Signature verification: ok" <<<"$out" || { echo "$out" >&2; die "\"$f\" carries no valid timestamp"; }
    echo "verified: $f"
  done
  exit 0
fi

[ -n "${TESSIVO_SIGN_CERT:-}" ] && [ -f "$TESSIVO_SIGN_CERT" ] || die "TESSIVO_SIGN_CERT names no certificate file"
[ -n "${TESSIVO_SIGN_KEY:-}" ] || die "TESSIVO_SIGN_KEY names no key"
[ -n "${TESSIVO_SIGN_TIMESTAMP:-}" ] || die "TESSIVO_SIGN_TIMESTAMP names no time-stamping service"
args=(-certs "$TESSIVO_SIGN_CERT" -key "$TESSIVO_SIGN_KEY" -h sha256 -n Tessivo -ts "$TESSIVO_SIGN_TIMESTAMP")
if [[ $TESSIVO_SIGN_KEY == pkcs11:* ]]; then
  [ -n "${TESSIVO_SIGN_PKCS11_MODULE:-}" ] || die "a PKCS#11 key needs TESSIVO_SIGN_PKCS11_MODULE"
  args+=(-pkcs11module "$TESSIVO_SIGN_PKCS11_MODULE")
else
  [ -f "$TESSIVO_SIGN_KEY" ] || die "the key file \"$TESSIVO_SIGN_KEY\" does not exist"
fi
[ -z "${TESSIVO_SIGN_PASS_FILE:-}" ] || args+=(-readpass "$TESSIVO_SIGN_PASS_FILE")
for f in "$@"; do
  [ "$(head -c 2 "$f")" = MZ ] || die "\"$f\" is not a Windows program or library"
  rm -f "$f.signing"
  osslsigncode sign "${args[@]}" -in "$f" -out "$f.signing" >/dev/null ||
    { rm -f "$f.signing"; die "signing \"$f\" failed"; }
  mv -f "$f.signing" "$f"
done
