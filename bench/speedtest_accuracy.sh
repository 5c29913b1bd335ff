#!/usr/bin/env bash
# Accuracy and CPU cost of the speed-test client behind links of known rate and
# round-trip time. Run as root:
#   bash bench/speedtest_accuracy.sh [build-dir]
#   RATES="2000" RTTS="40" bash bench/speedtest_accuracy.sh build   # a subset
#   RUNS=9 ...                                                       # runs per row (5)
#   CLIENT_WMEM="4096 16384 1048576" ...   # the client's send buffers held small (net.ipv4.tcp_wmem)
#   PLAIN_STREAMS=16 ...     # plain reference streams (4); with small send buffers 4 cannot fill the line
# After each row, tessivo-cli's speed test once on the same link (when it is built).
#   WRAP="perf record -g -o /tmp/st.perf --" ...                      # the client under a profiler
# Three network namespaces on 198.18.0.0/15 (no route out): client - router - server,
# with tbf on both router egresses. A round trip is added by delayline.py (this
# kernel has no netem) holding every forwarded packet in the router for RTT/2.
# Everything is removed on exit.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
bin="$build/bench/speedtest_bench"
cli_bin="$build/cli/tessivo-cli"
rates=${RATES:-20 200 2000}
rtts=${RTTS:-0 10 40}
runs=${RUNS:-5}
delayline=${DELAYLINE:-$here/delayline.py}
[ -x "$bin" ] || { echo "build first: $bin is missing" >&2; exit 1; }
for r in $rtts; do
  [ "$r" = 0 ] && continue
  [ -f "$delayline" ] || { echo "a round trip needs delayline.py: set DELAYLINE" >&2; exit 1; }
  command -v iptables >/dev/null || { echo "a round trip needs iptables (apt-get install iptables)" >&2; exit 1; }
done
p=tsvb$$
cli=$p-cli rtr=$p-rtr srv=$p-srv
tmp=$(mktemp -d /tmp/tessivo-bench.XXXXXX)
info=$tmp/info
spid= dpid=
stop_delay() {
  if [ -n "$dpid" ]; then kill "$dpid" 2>/dev/null || true; wait "$dpid" 2>/dev/null || true; dpid=; fi
  ip netns exec "$rtr" iptables -w -F FORWARD 2>/dev/null || true
}
cleanup() {
  if [ -n "$spid" ]; then kill "$spid" 2>/dev/null || true; wait "$spid" 2>/dev/null || true; fi
  stop_delay
  for n in $cli $rtr $srv; do ip netns del "$n" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

for n in $cli $rtr $srv; do ip netns add "$n"; ip -n "$n" link set lo up; done
ip link add "$p-c0" netns "$cli" type veth peer name "$p-r0" netns "$rtr"
ip link add "$p-s0" netns "$srv" type veth peer name "$p-r1" netns "$rtr"
ip -n "$cli" addr add 198.18.1.2/24 dev "$p-c0"; ip -n "$cli" link set "$p-c0" up
ip -n "$rtr" addr add 198.18.1.1/24 dev "$p-r0"; ip -n "$rtr" link set "$p-r0" up
ip -n "$rtr" addr add 198.18.2.1/24 dev "$p-r1"; ip -n "$rtr" link set "$p-r1" up
ip -n "$srv" addr add 198.18.2.2/24 dev "$p-s0"; ip -n "$srv" link set "$p-s0" up
# Most users' hosts run cubic, whatever this machine's default is.
ip -n "$cli" route add default via 198.18.1.1 congctl cubic
ip -n "$srv" route add default via 198.18.2.1 congctl cubic
ip netns exec "$rtr" sysctl -qw net.ipv4.ip_forward=1
for n in $cli $srv; do ip netns exec "$n" sysctl -qw net.ipv4.tcp_congestion_control=cubic 2>/dev/null || true; done
# As on a machine whose send buffers cannot grow: under memory pressure, or with lower limits.
if [ -n "${CLIENT_WMEM:-}" ]; then
  ip netns exec "$cli" sysctl -qw net.ipv4.tcp_wmem="$CLIENT_WMEM"
  echo "client's tcp_wmem: $(ip netns exec "$cli" sysctl -n net.ipv4.tcp_wmem)"
fi

start_server() {
  rm -f "$info"
  ip netns exec "$srv" "$bin" serve 198.18.2.2 "$info" & spid=$!
  for _ in $(seq 100); do [ -s "$info" ] && break; sleep 0.1; done
}
stop_server() { kill "$spid"; wait "$spid" 2>/dev/null || true; spid=; }

# Holds forwarded packets for delay_ms each way.
start_delay() {
  ip netns exec "$rtr" iptables -w -A FORWARD -j NFQUEUE --queue-num 0
  rm -f "$tmp/dl.ready"
  ip netns exec "$rtr" nice -n -10 python3 "$delayline" --queue 0 --delay-ms "$1" --max-seconds 3600 \
    --ready-file "$tmp/dl.ready" --stats-file "$tmp/dl.stats" & dpid=$!
  for _ in $(seq 100); do [ -s "$tmp/dl.ready" ] && break; sleep 0.1; done
}

# The delay line's CPU seconds so far (0 when there is none).
delay_cpu() {
  [ -n "$dpid" ] && [ -r "/proc/$dpid/stat" ] || { echo 0; return; }
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); printf "%.2f\n", ($12 + $13) / hz }' "/proc/$dpid/stat"
}
# Packets the delay line's queue dropped (full queue, or the line too slow to take them).
queue_drops() {
  ip netns exec "$rtr" awk '{ n += $6 + $7 } END { print n + 0 }' /proc/net/netfilter/nfnetlink_queue 2>/dev/null || echo 0
}
# Packets the rate limiter dropped on the way to the server: how TCP finds the rate.
line_drops() {
  ip netns exec "$rtr" tc -s qdisc show dev "$p-r1" | awk '/dropped/ { for (i = 1; i < NF; i++) if ($i == "(dropped") { gsub(/,/, "", $(i + 1)); print $(i + 1); exit } }'
}
# median, lowest and highest of the numbers on standard input
spread() { sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f (%.3f-%.3f)", m, v[1], v[NR] }'; }

# tessivo-cli's speed test against the same fake, its rates over the last run's plain streams.
cli_row() {
  start_server
  mkdir -p "$tmp/home/.config/tessivo"
  printf '[services]\nspeedtest = %s\nca_bundle = %s\nupdate_check = no\n' "$(sed -n 1p "$info")" "$(sed -n 2p "$info")" \
    >"$tmp/home/.config/tessivo/services.ini"
  local json
  json=$(ip netns exec "$cli" env HOME="$tmp/home" "$cli_bin" speedtest --json --quiet) || json=
  stop_server
  python3 -c 'import json, sys
j = json.loads(sys.argv[1]) if sys.argv[1] else None
if not j: print("tessivo-cli: the speed test failed"); sys.exit()
d, u = j["download_bits_per_second"], j["upload_bits_per_second"]
print("%s Mbit/s %s ms tessivo-cli: down %.1f = %.3f, up %.1f = %.3f, ping %.2f ms" % (sys.argv[2], sys.argv[3],
      d / 1e6, d / float(sys.argv[4]), u / 1e6, u / float(sys.argv[5]), j["ping_ms"]))' "$json" "$1" "$2" "$3" "$4"
}

# One row on loopback with two cores' worth of other work beside it, as on a busy
# machine: every run must end in two rates above zero (a figure of 0.0 is a
# miscount, not a measurement) or in the error line. LOADED_ROW=0 leaves it out.
loaded_row() {
  [ -x "$build/tests/fakenet" ] && [ -x "$cli_bin" ] || { echo "loaded row: build fakenet and tessivo-cli first"; return; }
  local home="$tmp/loaded" spinners=() bad=0 json
  mkdir -p "$home"
  "$build/tests/fakenet" "$home" >/dev/null 2>&1 &
  local fake=$!
  for _ in 1 2; do timeout 600 sh -c 'while :; do :; done' & spinners+=($!); done
  for _ in $(seq 50); do [ -s "$home/.config/tessivo/services.ini" ] && break; sleep 0.1; done
  for run in $(seq "$runs"); do
    json=$(HOME="$home" "$cli_bin" speedtest --json --quiet) || json=
    python3 -c 'import json, sys
j = json.loads(sys.argv[1]) if sys.argv[1] else None
if not j: print("run %s: the error line" % sys.argv[2]); sys.exit()
d, u = j["download_bits_per_second"] / 1e6, j["upload_bits_per_second"] / 1e6
print("run %s: down %.1f Mbit/s, up %.1f Mbit/s%s" % (sys.argv[2], d, u, "" if d > 0 and u > 0 else "  <- NOT ABOVE ZERO"))
sys.exit(0 if d > 0 and u > 0 else 1)' "$json" "$run" || bad=$((bad + 1))
  done
  kill "${spinners[@]}" "$fake" 2>/dev/null; wait "${spinners[@]}" "$fake" 2>/dev/null || true
  echo "loopback beside two busy cores over $runs runs: $bad at or below zero"
}

echo "load before: $(uptime)"
[ "${LOADED_ROW:-1}" = 1 ] && loaded_row
echo "measured/true: the client's rate over plain parallel streams' goodput on the same link"
echo "CPU: the client's seconds per GB moved; per request: mean bytes a request moved"
echo "each row $runs times; per run the delay line's CPU seconds, its queue's drops and the rate limiter's drops toward the server"
for rtt in $rtts; do
  if [ "$rtt" != 0 ]; then
    # The line wakes a little late: measure the idle round trip and take the excess off.
    ip netns exec "$rtr" tc qdisc del dev "$p-r0" root 2>/dev/null || true
    ip netns exec "$rtr" tc qdisc del dev "$p-r1" root 2>/dev/null || true
    start_server
    half=$(awk -v r="$rtt" 'BEGIN { printf "%.3f", r / 2 }')
    start_delay "$half"
    idle=$(ip netns exec "$cli" "$bin" rtt "$info")
    stop_delay
    half=$(awk -v r="$rtt" -v m="$idle" 'BEGIN { d = r / 2 - (m - r) / 2; if (d < 0.1) d = 0.1; printf "%.3f", d }')
    start_delay "$half"
    echo "RTT $rtt ms: idle round trip $idle ms at first, delay line set to $half ms each way, now $(ip netns exec "$cli" "$bin" rtt "$info") ms"
    stop_server
  fi
  for rate in $rates; do
    burst=$(( rate * 1000000 / 8 / 100 )); [ $burst -lt 32768 ] && burst=32768   # 10 ms at the rate
    for dev in "$p-r0" "$p-r1"; do
      ip netns exec "$rtr" tc qdisc replace dev "$dev" root tbf rate "${rate}mbit" burst "$burst" latency 50ms
    done
    downs= ups=
    for run in $(seq "$runs"); do
      start_server
      cpu0=$(delay_cpu) q0=$(queue_drops) l0=$(line_drops)
      out=$(ip netns exec "$cli" ${WRAP:-} "$bin" measure "$info" "$rate" "$rtt")
      cpu1=$(delay_cpu) q1=$(queue_drops) l1=$(line_drops)
      stop_server
      echo "run $run: $(grep -v '^ratios ' <<<"$out") | delay line CPU $(awk -v a="$cpu0" -v b="$cpu1" 'BEGIN { printf "%.1f", b - a }') s, queue drops $((q1 - q0)), line drops $((l1 - l0))"
      read -r _ d u true_down true_up < <(grep '^ratios ' <<<"$out")
      downs+="$d"$'\n' ups+="$u"$'\n'
    done
    [ -x "$cli_bin" ] && cli_row "$rate" "$rtt" "$true_down" "$true_up"
    echo "${rate} Mbit/s ${rtt} ms over $runs runs: down $(grep . <<<"$downs" | spread), up $(grep . <<<"$ups" | spread)  [median (lowest-highest)]"
  done
  stop_delay
done
echo "load after: $(uptime)"
