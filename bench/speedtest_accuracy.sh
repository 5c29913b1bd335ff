#!/usr/bin/env bash
# Accuracy of the speed-test client behind links of known rate. Run as root:
#   bash bench/speedtest_accuracy.sh [build-dir]
# Three network namespaces on 198.18.0.0/15 (no route out): client - router - server,
# with tbf on both router egresses. Everything is removed on exit.
set -euo pipefail
build=${1:-build}
bin="$build/bench/speedtest_bench"
[ -x "$bin" ] || { echo "build first: $bin is missing" >&2; exit 1; }
p=tsvb$$
cli=$p-cli rtr=$p-rtr srv=$p-srv
info=$(mktemp -u /tmp/tessivo-bench.XXXXXX)
cleanup() {
  [ -n "${spid:-}" ] && kill "$spid" 2>/dev/null || true
  for n in $cli $rtr $srv; do ip netns del "$n" 2>/dev/null || true; done
  rm -f "$info"
}
trap cleanup EXIT

for n in $cli $rtr $srv; do ip netns add "$n"; ip -n "$n" link set lo up; done
ip link add "$p-c0" netns "$cli" type veth peer name "$p-r0" netns "$rtr"
ip link add "$p-s0" netns "$srv" type veth peer name "$p-r1" netns "$rtr"
ip -n "$cli" addr add 198.18.1.2/24 dev "$p-c0"; ip -n "$cli" link set "$p-c0" up
ip -n "$rtr" addr add 198.18.1.1/24 dev "$p-r0"; ip -n "$rtr" link set "$p-r0" up
ip -n "$rtr" addr add 198.18.2.1/24 dev "$p-r1"; ip -n "$rtr" link set "$p-r1" up
ip -n "$srv" addr add 198.18.2.2/24 dev "$p-s0"; ip -n "$srv" link set "$p-s0" up
ip -n "$cli" route add default via 198.18.1.1
ip -n "$srv" route add default via 198.18.2.1
ip netns exec "$rtr" sysctl -qw net.ipv4.ip_forward=1
for n in $cli $srv; do ip netns exec "$n" sysctl -qw net.ipv4.tcp_congestion_control=cubic 2>/dev/null || true; done

echo "rate: measured / true (4 plain streams), CPU seconds per GB moved by the client"
for rate in 20 200 2000; do
  burst=$(( rate * 1000000 / 8 / 100 )); [ $burst -lt 32768 ] && burst=32768   # 10 ms at the rate
  for dev in "$p-r0" "$p-r1"; do
    ip netns exec "$rtr" tc qdisc replace dev "$dev" root tbf rate "${rate}mbit" burst "$burst" latency 50ms
  done
  rm -f "$info"
  ip netns exec "$srv" "$bin" serve 198.18.2.2 "$info" & spid=$!
  for _ in $(seq 100); do [ -s "$info" ] && break; sleep 0.1; done
  ip netns exec "$cli" "$bin" measure "$info" "$rate"
  kill "$spid"; wait "$spid" 2>/dev/null || true; spid=
done
