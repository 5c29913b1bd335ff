#!/usr/bin/env bash
# Runs a test program in a user, network and mount namespace of its own: only
# loopback exists there, so nothing beyond it can be reached, the program may
# bind any port, and /etc/resolv.conf names a name server on 127.0.0.1, which
# the tests play (one that never answers). Exit status 77: no namespaces here.
# Usage: in_namespace.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
if ! unshare -r -n -m true 2>/dev/null; then
  echo "user namespaces are not available here: skipped"
  exit 77
fi
resolv=$(mktemp)
trap 'rm -f "$resolv"' EXIT
# Long tries: a lookup that is not bounded by the program outlasts every test.
printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:2\n' >"$resolv"
unshare -r -n -m bash -c '
  set -e
  ip link set lo up
  mount --bind "$1" /etc/resolv.conf
  shift
  TESSIVO_OWN_NAMESPACE=1 exec "$@"' in_namespace "$resolv" "$@"
