#!/usr/bin/env bash
# A throw-away signer for the Windows files, made for one test run: a root, a
# code-signing certificate it issued, and an RFC 3161 time-stamping service on
# loopback (tsa.py). Nothing of it leaves DIR.
#   tests/windows/test-signer.sh DIR    prints the environment for scripts/sign-windows.sh;
#                                       the service runs until DIR/tsa.pid is killed
set -euo pipefail
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
days=30
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days $days -subj "/CN=Tessivo test root (throw-away)" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
issue() {  # issue NAME CN EXTENDED-KEY-USAGE
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
  printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n' "$3" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days $days -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
issue signer "Corvalen test signer (throw-away)" codeSigning
issue tsa "Tessivo test time-stamping service (throw-away)" critical,timeStamping
cat >tsa.cnf <<CNF
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
dir = $PWD
serial = \$dir/tsa.serial
crypto_device = builtin
signer_cert = \$dir/tsa.pem
certs = \$dir/ca.pem
signer_key = \$dir/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
CNF
echo 01 >tsa.serial
python3 "$here/tsa.py" "$PWD/tsa.cnf" "$PWD/tsa.port" >tsa.log 2>&1 &
echo $! >tsa.pid
for _ in $(seq 1 100); do [ -s tsa.port ] && break; sleep 0.1; done
[ -s tsa.port ] || { cat tsa.log >&2; echo "test-signer.sh: the time-stamping service did not start" >&2; exit 1; }
cat <<ENV
export TESSIVO_SIGN_CERT=$PWD/signer.pem TESSIVO_SIGN_KEY=$PWD/signer.key
export TESSIVO_SIGN_TIMESTAMP=http://127.0.0.1:$(cat tsa.port)/ TESSIVO_SIGN_CA=$PWD/ca.pem TESSIVO_SIGN_TSA_CA=$PWD/ca.pem
ENV
