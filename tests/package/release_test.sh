#!/usr/bin/env bash
# scripts/release.sh: bad input is refused with a message and nothing written;
# a good release lays out the maker's site, signed, and fakenet --site serves it.
# The script runs from a scratch repository of its own, so the state of the
# real working tree does not matter, and it signs a package built beforehand.
#   release_test.sh RELEASE_SH DEB FAKENET VERSION
set -euo pipefail
release_sh=$1 deb=$2 FAKENET=$3 VERSION=$4
source "$(dirname "$0")/common.sh"

repo=$scratch/repo
mkdir -p "$repo/scripts"
cp "$release_sh" "$(dirname "$release_sh")/sign-windows.sh" "$repo/scripts/"
git() { command git -C "$repo" -c user.name=test -c user.email=test@127.0.0.1 "$@"; }
git init -q
git add -A && git commit -qm release
minisign -G -W -p "$scratch/key.pub" -s "$scratch/key.sec" >/dev/null
pubkey=$(sed -n 2p "$scratch/key.pub")
printf 'just some text\nnot a key\n' >"$scratch/not-a-key"
# A key whose checksum no longer matches its bytes.
{ head -n 1 "$scratch/key.sec"; sed -n 2p "$scratch/key.sec" | base64 -d | head -c 100 | cat - <(head -c 58 /dev/zero) | base64 -w0; echo; } >"$scratch/damaged.sec"

release() {  # release OUT VERSION DESCRIPTION KEY: stdout and stderr in $scratch/out.txt
  local out=$1; shift
  TESSIVO_RELEASE_DEB=$deb bash "$repo/scripts/release.sh" "$@" "$out" >"$scratch/out.txt" 2>&1
}

# Each refusal: version | description | key | what the message says.
n=0
while IFS='|' read -r version description key says; do
  n=$((n + 1))
  out=$scratch/refused$n
  if release "$out" "$version" "$description" "$key"; then
    fail "case $n ($version|$description|$key) was not refused: $(cat "$scratch/out.txt")"
  fi
  grep -qF -- "$says" "$scratch/out.txt" || fail "case $n: expected \"$says\", got: $(cat "$scratch/out.txt")"
  [ ! -e "$out" ] || fail "case $n wrote $out"
done <<EOT
1.3/x|Fixes|$scratch/key.sec|may hold only letters
1 3|Fixes|$scratch/key.sec|may hold only letters
|Fixes|$scratch/key.sec|may hold only letters
1.3é|Fixes|$scratch/key.sec|may hold only letters
1.3;touch $scratch/pwned|Fixes|$scratch/key.sec|may hold only letters
../1.3|Fixes|$scratch/key.sec|may hold only letters
${VERSION}|Faster/slower|$scratch/key.sec|may not hold "/"
${VERSION}||$scratch/key.sec|description is empty
${VERSION}|Fixes|$scratch/missing.sec|does not exist
${VERSION}|Fixes|$scratch/key.pub|is not a minisign secret key
${VERSION}|Fixes|$scratch/not-a-key|is not a minisign secret key
${VERSION}|Fixes|$scratch/damaged.sec|cannot be used
${VERSION}.1|Fixes|$scratch/key.sec|carries version
EOT
[ ! -e "$scratch/pwned" ] || fail "the version text was run as a command"

# A Windows installer goes out signed by the maker only.
printf 'MZ an unsigned program' >"$scratch/unsigned.exe"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$scratch/root.key" -out "$scratch/root.pem" -days 1 \
  -subj "/CN=a root" 2>/dev/null
n=0
while IFS='|' read -r env says; do
  n=$((n + 1))
  out=$scratch/unsigned$n
  if env $env TESSIVO_RELEASE_DEB="$deb" bash "$repo/scripts/release.sh" "$VERSION" Fixes "$scratch/key.sec" "$out" \
    >"$scratch/out.txt" 2>&1; then
    fail "Windows case $n ($env) was not refused: $(cat "$scratch/out.txt")"
  fi
  grep -qF -- "$says" "$scratch/out.txt" || fail "Windows case $n: expected \"$says\", got: $(cat "$scratch/out.txt")"
  [ ! -e "$out" ] || fail "Windows case $n wrote $out"
done <<EOT
TESSIVO_RELEASE_EXE=$scratch/unsigned.exe|TESSIVO_SIGN_CA names no root
TESSIVO_RELEASE_EXE=$scratch/unsigned.exe TESSIVO_SIGN_CA=$scratch/root.pem|does not carry a valid signature
TESSIVO_RELEASE_WINDOWS=1 TESSIVO_SIGN_CA=$scratch/root.pem|set TESSIVO_SIGN_CERT, TESSIVO_SIGN_KEY and TESSIVO_SIGN_TIMESTAMP
EOT

# A dirty tree, by a changed file and by a new one.
echo "# local change" >>"$repo/scripts/release.sh"
release "$scratch/dirty1" "$VERSION" "Fixes" "$scratch/key.sec" && fail "a changed file was not refused"
grep -q "uncommitted changes" "$scratch/out.txt" || fail "dirty tree: $(cat "$scratch/out.txt")"
git checkout -q -- scripts/release.sh
touch "$repo/new-file"
release "$scratch/dirty2" "$VERSION" "Fixes" "$scratch/key.sec" && fail "an untracked file was not refused"
grep -q "uncommitted changes" "$scratch/out.txt" || fail "untracked file: $(cat "$scratch/out.txt")"
rm "$repo/new-file"
[ ! -e "$scratch/dirty1" ] && [ ! -e "$scratch/dirty2" ] || fail "a refused release wrote its output"

# The real thing.
site=$scratch/site
name="Tessivo v$VERSION setup.deb"
release "$site" "$VERSION" "Faster tests" "$scratch/key.sec" || fail "release failed: $(cat "$scratch/out.txt")"
grep -qx "Public key (update_pubkey): $pubkey" "$scratch/out.txt" || fail "the public key is not printed: $(cat "$scratch/out.txt")"
(cd "$site" && find . -type f | sort) >"$scratch/layout"
cli_name=$(basename "$(ls "$(dirname "$deb")"/tessivo-cli_*.deb)")
printf '%s\n' "./files/$name" "./files/$name.minisig" "./files/$cli_name" "./files/$cli_name.minisig" \
  "./files/update files/Tessivo Version.txt" | sort >"$scratch/expected"
diff "$scratch/expected" "$scratch/layout" || fail "the site's layout differs"
[ "$(cat "$site/files/update files/Tessivo Version.txt")" = "$VERSION/Faster tests" ] ||
  fail "version file: $(cat "$site/files/update files/Tessivo Version.txt")"
[ "$(tail -c 1 "$site/files/update files/Tessivo Version.txt" | od -An -c | tr -d ' ')" = s ] ||
  fail "the version file ends with a line break, which the update check would show"
cmp -s "$deb" "$site/files/$name" || fail "the published package is not the one built"
minisign -V -q -p "$scratch/key.pub" -m "$site/files/$name" || fail "the signature does not verify"
minisign -V -q -p "$scratch/key.pub" -m "$site/files/$cli_name" || fail "the command line's signature does not verify"
# The trusted comment names the package, in minisign's own form, as the program requires.
comment=$(sed -n 3p "$site/files/$name.minisig")
[[ $comment =~ ^"trusted comment: timestamp:"[0-9]+$'\t'"file:$name"$ ]] || fail "trusted comment: $comment"

# The same folder served as the maker's site, over both schemes.
home=$scratch/home
"$FAKENET" --site "$site" --pubkey "$pubkey" "$home" >"$scratch/fakenet.log" 2>&1 &
fakenet=$!
cleanup_steps+=("kill $fakenet; wait $fakenet")
ini=$home/.config/tessivo/services.ini
wait_for 30 grep -q "maker's site" "$scratch/fakenet.log" || fail "fakenet did not come up: $(cat "$scratch/fakenet.log")"
setting() { sed -n "s/^$1 = //p" "$ini"; }
[ "$(setting update_pubkey)" = "$pubkey" ] || fail "services.ini lacks the public key"
http=$(setting maker_http) https=$(setting maker_https)
[[ $http == http://127.0.0.1:* && $https == https://127.0.0.1:* ]] || fail "maker addresses: $http $https"
curl -sf "$http/files/update%20files/Tessivo%20Version.txt" -o "$scratch/got.txt" || fail "version file not served"
cmp -s "$scratch/got.txt" "$site/files/update files/Tessivo Version.txt" || fail "version file served differently"
enc=${name// /%20}
curl -sf --cacert "$home/.config/tessivo/fakenet-ca.pem" "$https/files/$enc" -o "$scratch/got.deb" || fail "package not served"
curl -sf --cacert "$home/.config/tessivo/fakenet-ca.pem" "$https/files/$enc.minisig" -o "$scratch/got.deb.minisig" ||
  fail "signature not served"
minisign -V -q -p "$scratch/key.pub" -m "$scratch/got.deb" || fail "the served package does not verify"
code=$(curl -s -o /dev/null -w '%{http_code}' --path-as-is "$http/files/../../key.sec")
[ "$code" = 404 ] || fail "a path out of the site folder answered $code"
echo "ok"
