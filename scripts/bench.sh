#!/usr/bin/env bash
# Measures the performance goals: builds the Release tree, runs the benchmarks (decoding and registry,
# log memory, poll tick on a long log), the real-time goals of the reliability and fleet tests (from
# the figures those tests record), then the load test in network namespaces of its own: the terminal
# mode under 50,000 announcements a second, its CPU per datagram against a receive loop writing the
# same lines, the highest rate it sustains against a bare receive loop, and the window under 100,000 a
# second against the terminal mode. Prints every figure with the goal it checks; exits 1 when a goal is
# missed.
#
# Usage (as root, for the namespaces): scripts/bench.sh
#   BENCH_QUICK=1        short runs, for trying things (the figures in BENCHMARKS.md come from a full run)
#   BENCH_PARTS="micro inventory reliability fleet load cpu search window web"   which parts to run
#                        (default: all); inventory measures the inventory file (bench_inventory), the window's
#                        missing rows (bench_window_inventory) and `keloscanner inventory list` on
#                        100,000 units;
#                        reliability and fleet run tests of the test suite and check how fast what they
#                        test happened; cpu compares the CPU per datagram of keloscanner --headless --json
#                        (output to a file) with the loop that reads the same datagrams and writes the
#                        same lines, at 1,000 to 575,000 a second, and what keloscanner and the bare loop
#                        read under overload; window times the window's relayout on a long scan
#                        (bench_window_resize) and its sort of 100,000 found units by each key
#                        (bench_found_sort), then runs the terminal mode and the window
#                        (bench_window_load) under the same traffic; web times the fleet view's page with
#                        10,000 units in headless Chromium (bench/web_page_bench.py) and /metrics of the
#                        terminal mode with 10,000 units, alone and at 1,000 requests a second under
#                        50,000 announcements a second
#   BENCH_CPU_RATES="1000 20000"  the cpu part's rates (default: 1000 20000 250000 575000); the overload
#                        run (850,000/s) only with the default
#   BENCH_CPU_INVENTORY=1  the cpu part also runs keloscanner with --no-inventory in turn and compares
#                        (goal: the inventory adds at most 5 % CPU per datagram and loses nothing)
#   BENCH_PROFILE=1      records every receiver of the load and cpu parts with `perf record -e cpu-clock -g`
#                        while the senders run, into the results as profile-RECEIVER-RATE-N.data
#   BENCH_BUILD_DIR=DIR  the build tree (default: build-bench); BENCH_NO_BUILD=1 uses it as it is
#   BENCH_BASE_BUILD_DIR=DIR  a second build tree (used as it is) whose keloscanner the cpu part runs in
#                        turn with this one's, printing both side by side: before and after a change
#   BENCH_OUT=DIR        where the results are kept (default: DIR/bench-results)
#
# Every socket lives in the namespaces made here: a scanner host with adapters lab1..lab4
# (198.18.k.1/24), each a veth link to its own unit host (198.18.k.2/24) where one kelo_loadgen sends.
# Nothing listens or sends in the namespace this script starts in.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
out=${BENCH_OUT:-$build/bench-results}
profiles=0  # perf recordings made (BENCH_PROFILE)
quick=${BENCH_QUICK:-0}
parts=${BENCH_PARTS:-micro inventory reliability fleet load cpu search window web}
base_build=${BENCH_BASE_BUILD_DIR:-}

adapters=4
units=1000
goal_rate=50000
window_rate=100000
line_bytes=250  # ref-write's line, until a keloscanner run here measures its own
if [ "$quick" = 1 ]; then
  goal_seconds=10 search_seconds=3 bisections=1 window_repeats=3
else
  goal_seconds=60 search_seconds=10 bisections=3 window_repeats=3
fi
cpu_repeats=5
cpu_rates=${BENCH_CPU_RATES:-1000 20000 250000 575000}

failed=0
say() { echo "$*" | tee -a "$out/summary.txt"; }
verdict() {  # verdict NAME OK(0/1) TEXT: anything but 1 is MISSED
  if [ "$2" = 1 ]; then say "GOAL $1: met    - $3"; else say "GOAL $1: MISSED - $3"; failed=1; fi
}
has_part() { [[ " $parts " == *" $1 "* ]]; }

if [ "${BENCH_NO_BUILD:-0}" != 1 ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build" -j2 --target bench_decode bench_log_memory bench_tick bench_log_filter bench_inventory bench_window_inventory bench_window_resize bench_found_sort bench_window_load kelo_loadgen kelo_refrecv kelo_fleet_fill kelo_http_load keloscanner kelo_reliability_tests fleet_broker_test
fi
bin=$build/bench
scanner=$build/keloscanner
base_scanner=
if [ -n "$base_build" ]; then
  base_scanner=$base_build/keloscanner
  [ -x "$base_scanner" ] || { echo "bench.sh: no keloscanner in $base_build" >&2; exit 2; }
fi

mkdir -p "$out"
: > "$out/summary.txt"
say "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), kernel $(uname -r)"
say "started $(date -Iseconds), load average $(cut -d' ' -f1-3 /proc/loadavg), quick=$quick"
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
[ "$build_type" = Release ] || say "warning: $build is a '${build_type:-default}' build; the figures are meant for Release"

# value FILE BENCHMARK FIELD: a figure from Google Benchmark's JSON output (a number in awk's short form,
# anything else as it stands there); empty when the file, the benchmark or the field is missing.
value() {
  [ -r "$1" ] || return 0
  awk -v name="\"$2\"," -v field="\"$3\":" '
    $1 == "\"name\":" { inside = ($2 == name) }
    inside && $1 == field {
      gsub(",", "", $2)
      if ($2 ~ /^-?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?$/) print $2 + 0; else print $2
      exit
    }' "$1"
}
# is_number TEXT: a finite decimal number (JSON's form, an exponent allowed).
is_number() { [[ $1 =~ ^-?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?$ ]]; }
# below A B: A < B. A figure that could not be read (empty or not a number) is below nothing and nothing
# is below it, so a goal that rests on it is MISSED, never met.
below() { is_number "$1" && is_number "$2" && awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
# median: the median of the numbers on standard input, separated by blanks; empty when there are none.
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
# median_or_unread "FIGURES": their median; "unread" when one of them could not be read (so a goal that
# rests on it is MISSED).
median_or_unread() { if [[ $1 == *unread* ]] || [ -z "${1// /}" ]; then echo unread; else echo "$1" | median; fi; }

if has_part micro; then
  say "== benchmarks"
  for b in bench_decode bench_log_memory bench_tick bench_log_filter; do
    "$bin/$b" --benchmark_out="$out/$b.json" --benchmark_out_format=json | tee -a "$out/summary.txt"
  done
  d=$out/bench_decode.json
  ns=$(value "$d" BM_DecodeAndRegister cpu_time)
  verdict "2 decode+registry" "$(below "$ns" 100 && echo 1 || echo 0)" \
    "${ns:-not measured} ns per announcement (CPU), 10,000 known units; goal < 100 ns"
  full=$(value "$d" BM_SocketToLogRecord/iterations:300/manual_time cpu_total_ns_per_ann)
  floor=$(value "$d" BM_SocketReceiveFloor/iterations:300/manual_time cpu_total_ns_per_ann)
  user=
  is_number "$full" && is_number "$floor" && user=$(awk -v f="$full" -v k="$floor" 'BEGIN { printf "%.0f", f - k }')
  verdict "2 socket to log record" "$(below "$user" 1000 && echo 1 || echo 0)" \
    "${user:-not measured} ns of user-space CPU per announcement (the whole road ${full:-not measured} ns, less the bare recvmmsg floor ${floor:-not measured} ns); goal < 1000 ns"
  bytes=$(value "$out/bench_log_memory.json" BM_LogMemoryPerRow/1000000/iterations:1 bytes_per_row)
  window=$(value "$out/bench_log_memory.json" BM_WindowMemoryPerRow/1000000/iterations:1 bytes_per_row)
  verdict "3 log memory" "$(below "$bytes" 64.000001 && echo 1 || echo 0)" \
    "${bytes:-not measured} heap bytes per row in the message log model at 1,000,000 rows (${window:-not measured} in the whole shown window); goal <= 64"
  t=$out/bench_tick.json
  for filtered in 0 1; do
    n=BM_TickOnLongLog/rows:1000000/filtered:$filtered/iterations:500/manual_time
    p99=$(value "$t" $n p99_ms)
    label="4 tick on a long log"; [ $filtered = 1 ] && label="5 tick on a long log, filter set"
    verdict "$label" "$(below "$p99" 16 && echo 1 || echo 0)" \
      "p50 $(value "$t" $n p50_ms) ms, p99 ${p99:-not measured} ms, max $(value "$t" $n max_ms) ms (CPU p99 $(value "$t" $n cpu_p99_ms) ms, max $(value "$t" $n cpu_max_ms) ms) per 1,000-row tick at 1,000,000 rows; goal p99 < 16 ms"
  done
  f=$out/bench_log_filter.json
  key=$(value "$f" BM_FilterKeystrokeWindow/1000000/iterations:40 real_time)
  verdict "5 filter keystroke" "$(below "$key" 200 && echo 1 || echo 0)" \
    "${key:-not measured} ms per keystroke through the filter field at 1,000,000 rows (model alone $(value "$f" BM_FilterKeystrokeModel/1000000/iterations:40 real_time) ms); goal < 200 ms"
  csv=$(value "$f" BM_SaveLogCsv/1000000/iterations:3 real_time)
  verdict "5 save as CSV" "$(below "$csv" 3000 && echo 1 || echo 0)" "${csv:-not measured} ms to save 1,000,000 rows as CSV; goal < 3000 ms"
fi

if has_part inventory; then
  say "== inventory: the file under a tick of 10,000 units, a listing of 100,000, its size"
  "$bin/bench_inventory" --benchmark_out="$out/bench_inventory.json" --benchmark_out_format=json | tee -a "$out/summary.txt"
  i=$out/bench_inventory.json
  # Units heard where they were last heard, and (the slower case) their first tick of a run.
  for kind in heard_again first_of_run; do
    n=BM_ApplyTickOf10000Units/$kind/iterations:50/manual_time
    p99=$(value "$i" $n p99_ms)
    verdict "inventory tick, $kind" "$(below "$p99" 50 && echo 1 || echo 0)" \
      "p50 $(value "$i" $n p50_ms) ms, p99 ${p99:-not measured} ms, max $(value "$i" $n max_ms) ms to commit a tick updating 10,000 of 100,000 units ($kind); goal < 50 ms"
  done
  list=$(value "$i" BM_ListUnits/iterations:5 real_time)
  verdict "inventory list" "$(below "$list" 1000 && echo 1 || echo 0)" \
    "${list:-not measured} ms to list 100,000 units from the file; goal < 1000 ms"
  unit=$(value "$i" BM_FileSize/iterations:1 bytes_per_unit_beyond_text)
  event=$(value "$i" BM_FileSize/iterations:1 bytes_per_event)
  verdict "inventory file size" "$(below "$unit" 300.000001 && below "$event" 200.000001 && echo 1 || echo 0)" \
    "${unit:-not measured} bytes per unit beyond its text ($(value "$i" BM_FileSize/iterations:1 text_bytes_per_unit) bytes of text), ${event:-not measured} per event, at 100,000 units; goals <= 300 and <= 200"
  # The window and `keloscanner inventory list` on one file of 100,000 expected units, none heard (most
  # heard in an earlier run); bench_window_inventory fills it and leaves it for the listing.
  say "== inventory: the window and the listing on 100,000 expected units, none heard"
  file=$out/inventory-100k.sqlite
  BENCH_INVENTORY_FILE=$file "$bin/bench_window_inventory" --benchmark_out="$out/bench_window_inventory.json" \
    --benchmark_out_format=json 2> "$out/bench_window_inventory.log" | tee -a "$out/summary.txt"
  n=BM_WindowShowsMissingUnits/iterations:5/manual_time
  max=$(value "$out/bench_window_inventory.json" $n max_ms)
  verdict "inventory window" "$(below "$max" 1000 && echo 1 || echo 0)" \
    "p50 $(value "$out/bench_window_inventory.json" $n p50_ms) ms, max ${max:-not measured} ms from making the window until its found-unit list holds the $(value "$out/bench_window_inventory.json" $n rows) missing rows and has painted; goal < 1000 ms"
  # The program end to end, output thrown away; it opens no socket, yet runs in a network namespace of
  # its own like every run of the program here.
  runs_ms=""
  for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    if [ -r "$file" ] && unshare --net "$scanner" inventory list --inventory "$file" > /dev/null 2>> "$out/inventory_list.log"; then
      runs_ms+=" $((($(date +%s%N) - start) / 1000000))"
    else
      runs_ms+=" unread"
    fi
  done
  p50=$(median_or_unread "$runs_ms")
  max=unread
  [[ $runs_ms == *unread* ]] || max=$(echo "$runs_ms" | tr ' ' '\n' | grep . | sort -g | tail -1)
  verdict "inventory list, end to end" "$(below "$max" 1000 && echo 1 || echo 0)" \
    "p50 $p50 ms, max $max ms (runs:$runs_ms) for keloscanner inventory list on 100,000 units, output to /dev/null; goal < 1000 ms"
fi

# run_test DIR/BINARY FILTER NAME [VARIABLE=VALUE...]: one test of the test suite (it builds network
# namespaces of its own), with the variables set; its GoogleTest report in $out/NAME.json, its output in
# $out/NAME.log. Sets test_state: passed, failed or skipped.
run_test() {
  local binary=$build/tests/$1 filter=$2 name=$3
  shift 3
  test_state=failed
  if env "$@" "$binary" --gtest_filter="$filter" --gtest_output="json:$out/$name.json" > "$out/$name.log" 2>&1; then
    if grep -q '\[  SKIPPED \]' "$out/$name.log"; then test_state=skipped; else test_state=passed; fi
  fi
}
# figure NAME FILE: a figure a test recorded (RecordProperty) in its GoogleTest report; empty when missing.
figure() {
  [ -r "$2" ] || return 0
  awk -v key="\"$1\": \"" '{ i = index($0, key); if (i) { v = substr($0, i + length(key)); sub(/".*/, "", v); print v; exit } }' "$2"
}
# at_most A B: A <= B, both figures read (see below()).
at_most() { is_number "$1" && is_number "$2" && awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

if has_part reliability; then
  # The tests check that it happened, in order, with nothing lost; how fast, and at which rate with no
  # drop, is checked here on the Release build.
  say "== reliability: the real-time goals of tests/reliability"
  t=kelo_reliability_tests
  run_test reliability/$t 'JunkFloodTest.*' junk_flood
  f=$out/junk_flood.json
  turn=$(figure longest_turn_ms "$f") drops=$(figure kernel_drops "$f") junk=$(figure junk_per_second "$f")
  verdict "reliability junk flood" "$([ "$test_state" = passed ] && at_most "$drops" 0 && at_most "$turn" 100 && at_most 19000 "$junk" && echo 1 || echo 0)" \
    "test $test_state; junk at ${junk:-not measured}/s (goal >= 19,000, 0.95 of 20,000), kernel drops ${drops:-not measured} (goal 0), longest event-loop pause ${turn:-not measured} ms (goal <= 100 ms)"
  run_test reliability/$t 'RestartTest.RestartsInTheMiddleOfAFlood*' restart_flood KELO_RESTART_FLOOD_RATE=10000
  f=$out/restart_flood.json
  drops=$(figure kernel_drops "$f")
  verdict "reliability restarts in a flood" "$([ "$test_state" = passed ] && at_most "$drops" 0 && echo 1 || echo 0)" \
    "test $test_state at $(figure per_second "$f")/s per adapter (goal 10,000): nothing lost or reordered while listening, kernel drops ${drops:-not measured} (goal 0)"
  run_test reliability/$t 'LiveAdaptersTest.AwayAndBack*' live_cycles
  f=$out/live_cycles.json
  address=$(figure slowest_return_ms_address "$f") link=$(figure slowest_return_ms_link "$f")
  verdict "reliability heard again after a return" "$([ "$test_state" = passed ] && at_most "$address" 750 && at_most "$link" 750 && echo 1 || echo 0)" \
    "test $test_state; slowest return to heard: address ${address:-not measured} ms, link ${link:-not measured} ms; goal <= 750 ms (a 500 ms tick and the unit's next announcement, 20 ms apart, with room)"
fi

if has_part fleet; then
  say "== fleet: the real-time goals of tests/fleet"
  run_test fleet/fleet_broker_test 'FleetBrokerTest.TwoScannersWithAThousandUnitsEach*' fleet_listing
  listed=$(figure listed_ms "$out/fleet_listing.json")
  verdict "fleet view lists 2,000 units" "$([ "$test_state" = passed ] && below "$listed" 2000 && echo 1 || echo 0)" \
    "test $test_state; ${listed:-not measured} ms from the fleet view's start until it listed both scanners' 1,000 units; goal < 2000 ms"
  run_test fleet/fleet_broker_test 'FleetBrokerTest.AUnitThatStopsAnnouncing*' fleet_silence
  silent=$(figure silent_after_ms "$out/fleet_silence.json")
  verdict "fleet view shows a unit silent" "$([ "$test_state" = passed ] && below "$silent" 3000 && echo 1 || echo 0)" \
    "test $test_state; shown silent ${silent:-not measured} ms after its last announcement (threshold 2 s); goal < 3000 ms (the threshold and one second)"
fi

if has_part window; then
  # The window's relayout when resized, on the offscreen platform; it needs no network of its own.
  say "== window: a relayout with 1,000,000 message rows and 100,000 found units"
  "$bin/bench_window_resize" --benchmark_out="$out/bench_window_resize.json" --benchmark_out_format=json \
    2> "$out/bench_window_resize.log" | tee -a "$out/summary.txt"
  n=BM_RelayoutOnLongLog/iterations:200/manual_time
  p99=$(value "$out/bench_window_resize.json" $n p99_ms)
  verdict "window relayout" "$(below "$p99" 50 && echo 1 || echo 0)" \
    "p50 $(value "$out/bench_window_resize.json" $n p50_ms) ms, p99 ${p99:-not measured} ms, max $(value "$out/bench_window_resize.json" $n max_ms) ms (CPU p99 $(value "$out/bench_window_resize.json" $n cpu_p99_ms) ms) per resize, layout and paint with $(value "$out/bench_window_resize.json" $n message_rows) message rows and $(value "$out/bench_window_resize.json" $n found_rows) found units; goal < 50 ms"
  say "== window: sorting 100,000 found units by each key"
  "$bin/bench_found_sort" --benchmark_out="$out/bench_found_sort.json" --benchmark_out_format=json \
    2> "$out/bench_found_sort.log" | tee -a "$out/summary.txt"
  slowest="" figures=""
  for key in address serial id text lastHeard; do
    max=$(value "$out/bench_found_sort.json" "BM_SortFoundUnits/$key/iterations:20/manual_time" max_ms)
    figures+=" $key ${max:-unread}"
    if ! is_number "$max"; then slowest=unread; elif [ "$slowest" != unread ] && ! below "$max" "${slowest:-0}"; then slowest=$max; fi
  done
  verdict "window sort" "$(below "$slowest" 200 && echo 1 || echo 0)" \
    "slowest sort ${slowest:-not measured} ms from choosing the order until the list painted (max per key:$figures ms); goal < 200 ms"
fi

has_part load || has_part cpu || has_part search || has_part window || has_part web || { say "finished $(date -Iseconds)"; exit $failed; }

[ "$(id -u)" = 0 ] || { echo "bench.sh: the load test needs root for its network namespaces" >&2; exit 2; }

tag="kbench-$$"
host="$tag-host"
work=$(mktemp -d "$build/bench-run.XXXXXX")
# The programs keep their inventory here, never in the user's, and it goes with the run.
export XDG_DATA_HOME=$work/data
unit_ns() { echo "$tag-unit$1"; }
in_host() { ip netns exec "$host" "$@"; }

cleanup() {
  local pid
  # Receivers run under a shell that reports their CPU time: end the program, then that shell.
  for pid in $(jobs -p); do
    pkill -TERM -P "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
  # Whatever still runs in the lab (a receiver is a grandchild of its job) ends with it.
  for ns in "$host" $(for k in $(seq 1 $adapters); do unit_ns "$k"; done); do
    ip netns pids "$ns" 2>/dev/null | xargs -r kill 2>/dev/null || true
  done
  wait 2>/dev/null || true
  for k in $(seq 1 $adapters); do ip netns delete "$(unit_ns "$k")" 2>/dev/null || true; done
  ip netns delete "$host" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Namespaces left by a run that was killed: their process is gone.
for ns in $(ip netns list | awk '$1 ~ /^kbench-[0-9]+-/ {print $1}'); do
  pid=${ns#kbench-}; pid=${pid%%-*}
  kill -0 "$pid" 2>/dev/null || ip netns delete "$ns" 2>/dev/null || true
done

ip netns add "$host"
ip -n "$host" link set lo up
for k in $(seq 1 $adapters); do
  ip netns add "$(unit_ns "$k")"
  ip -n "$(unit_ns "$k")" link set lo up
  ip -n "$host" link add "lab$k" type veth peer name "unit$k" netns "$(unit_ns "$k")"
  ip -n "$host" address add "198.18.$k.1/24" dev "lab$k"
  ip -n "$(unit_ns "$k")" address add "198.18.$k.2/24" dev "unit$k"
  ip -n "$(unit_ns "$k")" link set "unit$k" up
  ip -n "$host" link set "lab$k" up
done
for _ in $(seq 100); do
  [ "$(ip -n "$host" -o link show up | grep -c 'lab[0-9].*state UP')" = $adapters ] && break
  sleep 0.05
done
say "lab: scanner host $host with lab1..lab$adapters (198.18.k.1/24), unit hosts $tag-unit1..$adapters (198.18.k.2/24)"

udp_counter() {  # a counter of the scanner host's UDP statistics (all its sockets, closed ones included)
  in_host awk -v name="$1" '/^Udp:/ { if (!seen) { split($0, keys); seen = 1 } else { split($0, v); for (i in keys) if (keys[i] == name) print v[i] } }' /proc/net/snmp
}
wait_joined() {  # until every lab link has joined the group (the receiver's listeners are ready)
  for _ in $(seq 200); do
    [ "$(ip -n "$host" maddr show | grep -c '225\.0\.0\.88')" -ge $adapters ] && return 0
    sleep 0.05
  done
  echo "bench.sh: the receiver did not join the group on every adapter" >&2
  return 1
}
per_datagram() {  # per_datagram TOTAL DATAGRAMS: TOTAL / DATAGRAMS to 3 places; "-" when either is missing
  awk -v t="$1" -v n="$2" 'BEGIN { if (t != "" && n > 0) printf "%.3f", t / n; else print "-" }'
}
field_sum() {  # field_sum NAME FILE...: the sum of the first "NAME":number of each line
  awk -v key="\"$1\":" '{ i = index($0, key); if (i) s += substr($0, i + length(key)) + 0 } END { print s + 0 }' "${@:2}"
}
json_value() {  # json_value NAME FILE: the value of the first "NAME" in FILE as written; empty when missing
  [ -r "$2" ] || return 0
  awk -v key="\"$1\":" '{ i = index($0, key); if (i) { v = substr($0, i + length(key)); sub(/[,}].*/, "", v); print v; exit } }' "$2"
}

# The receiver itself, at the end of the chain of single children its job started (the shell that
# reports its CPU time, perf when it counts instructions).
leaf_process() {
  local pid=$1 child
  while child=$(pgrep -P "$pid" | head -1) && [ -n "$child" ]; do pid=$child; done
  echo "$pid"
}
cpu_ns() {  # cpu_ns PID: the CPU time every thread of PID has had so far, in nanoseconds (schedstat)
  { cat /proc/"$1"/task/*/schedstat 2>/dev/null || true; } | awk '{ s += $1 } END { if (NR) printf "%.0f", s }'
}
# Whether perf can count instructions here (not in every virtual machine).
perf_works=0
command -v perf > /dev/null && perf stat -x, -e instructions true 2>&1 | grep -q '^[0-9]' && perf_works=1

# run RECEIVER RATE SECONDS: one run with RECEIVER on the scanner host, one of
#   scanner         keloscanner --headless --json, its output in a file: what it accepted is its
#                   announcement lines
#   base            the same with BENCH_BASE_BUILD_DIR's keloscanner
#   scanner-devnull keloscanner --json with its output thrown away, to tell the output's share of its cost
#   scanner-noinv   keloscanner --headless --json --no-inventory, to tell the inventory's share
#   ref             kelo_refrecv, the bare receive loop
#   ref-write       the bare loop writing a line per datagram of the size keloscanner's lines had in its
#                   latest run here, to a file as keloscanner does: the least that output can cost
#   window          bench_window_load, the window over the real engine: what it accepted is its message
#                   list's rows; its tick times stay in $work/window.json
# Sets sent, achieved (the senders' real rate), received, delivered (datagrams the scanner host's sockets
# handed to the receiver), lost (sent less accepted), drops (as the receiver reported them), kernel_drops
# (the scanner host's UDP RcvbufErrors), found, cpu (the receiver's CPU seconds over its whole run),
# traffic_cpu_us (its CPU microseconds from the moment it listened until 1.5 s after the senders ended,
# when it is told to stop (SIGTERM; the window ends after its own duration): the traffic's share,
# without start-up and shutdown), instructions (over the same time, when perf
# works; else empty), on_time (the senders kept the rate) and ok.
run() {
  local receiver=$1 rate=$2 seconds=$3 per_unit_host pids=() k dropped_before read_before measured
  local leaf cpu_before perf_pid=
  # keloscanner and the loops run until they are told to stop, once the senders are done (however long
  # a loaded machine made them take); this is only a bound in case they are not.
  local longest=$((3 * seconds + 30))
  # Files only: the inventory's folder stays, as a user's does from run to run.
  find "$work" -maxdepth 1 -type f -delete
  # The receiver's CPU time (user and system) comes from the shell's `times`, on the last line of its
  # error output.
  case $receiver in
    scanner | scanner-devnull | scanner-noinv | base)
      local sink=$work/scanner.jsonl program=$scanner options=()
      [ "$receiver" = scanner-devnull ] && sink=/dev/null
      [ "$receiver" = scanner-noinv ] && options=(--no-inventory)
      [ "$receiver" = base ] && program=$base_scanner
      in_host bash -c '"$@"; times >&2' receiver "$program" --headless --json "${options[@]}" \
        --duration "$longest" > "$sink" 2> "$work/receiver.err" &
      ;;
    ref | ref-write)
      local write=()
      [ "$receiver" = ref-write ] && write=(--write "$work/refrecv.lines" --line-bytes "$line_bytes")
      in_host bash -c '"$@"; times >&2' receiver "$bin/kelo_refrecv" \
        --duration "$longest" "${write[@]}" \
        $(for k in $(seq 1 $adapters); do echo "198.18.$k.1"; done) > "$work/refrecv.json" 2> "$work/receiver.err" &
      ;;
    window)
      in_host bash -c '"$@"; times >&2' receiver "$bin/bench_window_load" --netns "$host" \
        --duration "$(awk -v s="$seconds" 'BEGIN { print s + 3 }')" > "$work/window.json" 2> "$work/receiver.err" &
      ;;
  esac
  local receiver_pid=$!
  wait_joined
  dropped_before=$(udp_counter RcvbufErrors)
  read_before=$(udp_counter InDatagrams)
  leaf=$(leaf_process "$receiver_pid")
  cpu_before=$(cpu_ns "$leaf")
  if [ "$perf_works" = 1 ]; then
    perf stat -x, -e instructions -o "$work/perf.csv" -p "$leaf" &
    perf_pid=$!
  fi
  local record_pid=
  if [ -n "${BENCH_PROFILE:-}" ]; then
    profiles=$((profiles + 1))
    perf record -q -e cpu-clock -g -p "$leaf" -o "$out/profile-$receiver-$rate-$profiles.data" 2>/dev/null &
    record_pid=$!
  fi
  per_unit_host=$(awk -v r="$rate" -v n=$adapters 'BEGIN { printf "%.3f", r / n }')
  for k in $(seq 1 $adapters); do
    ip netns exec "$(unit_ns "$k")" "$bin/kelo_loadgen" --source "198.18.$k.2" --rate "$per_unit_host" \
      --duration "$seconds" --units $((units / adapters)) --first-unit $(((k - 1) * units / adapters)) \
      > "$work/send$k.json" &
    pids+=($!)
  done
  wait "${pids[@]}"
  # What the receiver still had queued is its work too; its end of run and summary are not.
  sleep 1.5
  traffic_cpu_us=$(awk -v a="$cpu_before" -v b="$(cpu_ns "$leaf")" 'BEGIN { if (a != "" && b > a) printf "%.0f", (b - a) / 1000 }')
  instructions=
  if [ -n "$perf_pid" ]; then
    kill -INT "$perf_pid" 2>/dev/null || true
    wait "$perf_pid" 2>/dev/null || true
    instructions=$(awk -F, '$3 == "instructions" && $1 ~ /^[0-9]+$/ { print $1; exit }' "$work/perf.csv" 2>/dev/null || true)
  fi
  if [ -n "$record_pid" ]; then
    kill -INT "$record_pid" 2>/dev/null || true
    wait "$record_pid" 2>/dev/null || true
  fi
  [ "$receiver" = window ] || kill -TERM "$leaf" 2>/dev/null || true
  wait "$receiver_pid" || echo "bench.sh: the $receiver receiver exited with status $?" >&2
  kernel_drops=$(($(udp_counter RcvbufErrors) - dropped_before))
  delivered=$(($(udp_counter InDatagrams) - read_before))

  sent=$(field_sum sent "$work"/send*.json)
  achieved=$(awk -v n="$sent" '{ i = index($0, "\"elapsed_s\":"); v = substr($0, i + 12) + 0; if (v > m) m = v }
                END { printf "%d", (m > 0 ? n / m : 0) }' "$work"/send*.json)
  cpu=$(tail -1 "$work/receiver.err" | awk '{ for (i = 1; i <= 2; i++) { split($i, p, "m"); s += p[1] * 60 + p[2] } } END { printf "%.2f", s }')
  found=-
  case $receiver in
    scanner | scanner-noinv | base)
      # One line per accepted announcement; "dropped" events carry the kernel's count per adapter.
      read -r received drops found < <(awk '
        /"event":"announcement"/ { n++; next }
        /"event":"dropped"/ {
          match($0, /"adapter":[0-9]+/); a = substr($0, RSTART + 10, RLENGTH - 10)
          match($0, /"count":[0-9]+/); last[a] = substr($0, RSTART + 8, RLENGTH - 8) + 0 }
        /"event":"summary"/ { match($0, /"foundCount":[0-9]+/); f = substr($0, RSTART + 13, RLENGTH - 13) }
        END { for (a in last) d += last[a]; print n + 0, d + 0, (f == "" ? "none" : f) }' "$work/scanner.jsonl")
      # The mean announcement line, for ref-write; a run without lines keeps the previous length.
      measured=$(awk '/"event":"announcement"/ { n++; b += length($0) + 1 } END { if (n) printf "%d", b / n + 0.5 }' "$work/scanner.jsonl")
      line_bytes=${measured:-$line_bytes}
      ;;
    scanner-devnull) received=$delivered drops=- ;;
    ref | ref-write)
      received=$(field_sum received "$work/refrecv.json")
      drops=$(field_sum dropped "$work/refrecv.json")
      ;;
    window)
      received=$(json_value rows "$work/window.json")
      drops=$(json_value drops "$work/window.json")
      found=$(json_value found "$work/window.json")
      ;;
  esac
  lost=$(is_number "$sent" && is_number "$received" && echo $((sent - received)) || echo unread)
  ok=0
  # Nothing sent, or a count that could not be read, is no pass.
  is_number "$sent" && [ "$sent" -gt 0 ] && [ "$received" = "$sent" ] && [ "$delivered" = "$sent" ] && [ "${drops/-/0}" = 0 ] && [ "$kernel_drops" = 0 ] && ok=1
  on_time=$(awk -v a="$achieved" -v r="$rate" 'BEGIN { print (a >= 0.97 * r) ? 1 : 0 }')
  say "$(printf '%-15s %7d/s (sent at %7d/s) %3ss: sent %9d read %9d accepted %9d lost %7s drops %6s (RcvbufErrors +%d) found %4s CPU %5ss = %5s us/datagram (traffic only %5s us, %s instructions) load %s -> %s' \
    "$receiver" "$rate" "$achieved" "$seconds" "$sent" "$delivered" "$received" "$lost" "$drops" "$kernel_drops" "$found" "$cpu" \
    "$(awk -v c="$cpu" -v n="$delivered" 'BEGIN { printf "%.2f", n ? c * 1e6 / n : 0 }')" \
    "$(per_datagram "$traffic_cpu_us" "$delivered")" "$(per_datagram "$instructions" "$delivered")" \
    "$(cut -d' ' -f1 /proc/loadavg)" "$([ $ok = 1 ] && echo pass || echo FAIL)")"
}

if has_part load; then
  say "== goal 1: $goal_rate announcements/s for ${goal_seconds}s from $units units over $adapters adapters, keloscanner --json"
  run scanner $goal_rate $goal_seconds
  verdict "1 no announcement lost" "$([ "$ok" = 1 ] && [ "$found" = $units ] && [ "$on_time" = 1 ] && echo 1 || echo 0)" \
    "sent $sent, read $delivered, accepted $received, drops reported $drops, scanner host RcvbufErrors +$kernel_drops, found $found of $units"
fi

if has_part cpu; then
  # Side by side at each rate: keloscanner and the loop that reads the same datagrams and writes, per
  # datagram, a line as long as keloscanner's were in its latest run (ref-write: the least that reading
  # and writing these lines can cost) take turns, $cpu_repeats runs each, so that both see the same
  # conditions; each figure is the median of its receiver's runs (a run that shares the cores with other
  # work reads high). CPU is the share of the traffic (traffic_cpu_us in run()) per datagram read, so
  # that start-up and the summary do not weigh on the low rates. With BENCH_BASE_BUILD_DIR the other
  # build's keloscanner takes its turn before this one's, and the two are printed side by side.
  cpu_receivers=(scanner ref-write)
  [ -n "$base_scanner" ] && cpu_receivers=(base scanner ref-write)
  [ "${BENCH_CPU_INVENTORY:-0}" = 1 ] && cpu_receivers=(scanner-noinv "${cpu_receivers[@]}")
  say "== CPU per datagram at the same offered rate, ${search_seconds}s runs, median of $cpu_repeats: ${cpu_receivers[*]} in turn; instructions $([ "$perf_works" = 1 ] && echo "counted by perf" || echo "not counted (perf stat -e instructions does not work here)")"
  [ -n "$base_scanner" ] && say "base: $base_scanner"
  # ratio_to_loop RECEIVER: its median CPU per datagram over the writing loop's, at the current rate
  ratio_to_loop() { awk -v s="${us[$1]}" -v r="${us[ref-write]}" 'BEGIN { if (s + 0 > 0 && r + 0 > 0) printf "%.2f", s / r; else print "unread" }'; }
  for rate in $cpu_rates; do
    declare -A runs_us=() runs_instr=() runs_lost=() us=() instr=()
    for _ in $(seq "$cpu_repeats"); do
      for r in "${cpu_receivers[@]}"; do
        run "$r" "$rate" "$search_seconds"
        v=$(per_datagram "$traffic_cpu_us" "$delivered")
        runs_us[$r]+=" ${v/#-/unread}"
        v=$(per_datagram "$instructions" "$delivered")
        runs_instr[$r]+=" ${v/#-/unread}"
        runs_lost[$r]+=" $lost"
      done
    done
    for r in "${cpu_receivers[@]}"; do
      us[$r]=$(median_or_unread "${runs_us[$r]}")
      instr[$r]=$(median_or_unread "${runs_instr[$r]}")
    done
    for r in "${cpu_receivers[@]}"; do
      say "$(printf 'at %6d/s %-9s %7s us %9s instructions per datagram, lost per run:%s' "$rate" "$r" "${us[$r]}" "${instr[$r]}" "${runs_lost[$r]}")"
    done
    if [ -n "$base_scanner" ]; then
      say "at $rate/s before | after: $(printf '%s us, %s instructions, ratio %s | %s us, %s instructions, ratio %s' \
        "${us[base]}" "${instr[base]}" "$(ratio_to_loop base)" "${us[scanner]}" "${instr[scanner]}" "$(ratio_to_loop scanner)")"
    fi
    if [ "${BENCH_CPU_INVENTORY:-0}" = 1 ]; then
      share=$(awk -v s="${us[scanner]}" -v n="${us[scanner-noinv]}" 'BEGIN { if (s + 0 > 0 && n + 0 > 0) printf "%.3f", s / n; else print "unread" }')
      verdict "inventory CPU per datagram at $rate/s" "$(below "$share" 1.0501 && [[ "${runs_lost[scanner]}" =~ ^( 0)+$ ]] && echo 1 || echo 0)" \
        "with the inventory ${us[scanner]} us, with --no-inventory ${us[scanner-noinv]} us (medians): ratio $share, lost per run:${runs_lost[scanner]}; goal <= 1.05 and lossless"
    fi
    ratio=$(ratio_to_loop scanner)
    verdict "1 CPU per datagram at $rate/s" "$(below "$ratio" 1.1501 && echo 1 || echo 0)" \
      "keloscanner ${us[scanner]} us against the loop writing the same lines ${us[ref-write]} us (per datagram, medians): ratio $ratio; goal <= 1.15"
  done
  # Under overload: how much of what the bare loop reads keloscanner still accepts.
  if [ -z "${BENCH_CPU_RATES:-}" ]; then
    declare -A runs_read=()
    for _ in $(seq "$cpu_repeats"); do
      for r in scanner ref; do
        run "$r" 850000 "$search_seconds"
        runs_read[$r]+=" ${received:-unread}"
      done
    done
    read_scanner=$(median_or_unread "${runs_read[scanner]}") read_ref=$(median_or_unread "${runs_read[ref]}")
    share=$(awk -v s="$read_scanner" -v r="$read_ref" 'BEGIN { if (s + 0 > 0 && r + 0 > 0) printf "%.2f", s / r }')
    verdict "1 reads under overload" "$(below 0.8999 "$share" && echo 1 || echo 0)" \
      "at 850000/s offered keloscanner accepted $read_scanner, the bare loop read $read_ref (medians): ${share:-not measured} of the loop's; goal >= 0.9"
  fi
fi

if has_part search; then
  # A ladder of rates (x1.5) until a run loses something, then halving steps between the highest rate
  # that lost nothing and the lowest that did, for every receiver in turn so that all see the same
  # conditions. Rates are the senders' real ones. Where the senders themselves cannot keep a rate, the
  # machine has no more to give: the search ends there for that receiver.
  receivers=(ref scanner scanner-devnull)
  say "== highest rate with no drop, ${search_seconds}s runs: ${receivers[*]}"
  declare -A lo hi next halvings finished limit
  for r in "${receivers[@]}"; do lo[$r]=0 hi[$r]=0 next[$r]=$goal_rate halvings[$r]=0 finished[$r]=0 limit[$r]=""; done
  while [[ " ${finished[*]} " == *" 0 "* ]]; do
    for r in "${receivers[@]}"; do
      [ "${finished[$r]}" = 1 ] && continue
      run "$r" "${next[$r]}" "$search_seconds"
      if [ "$ok" = 1 ]; then
        [ "$achieved" -gt "${lo[$r]}" ] && lo[$r]=$achieved
      elif [ "${hi[$r]}" = 0 ] || [ "$achieved" -lt "${hi[$r]}" ]; then
        hi[$r]=$achieved
      fi
      if [ "${hi[$r]}" = 0 ]; then
        if [ "$on_time" = 0 ]; then
          limit[$r]="the senders reached only $achieved/s of ${next[$r]}/s"
          finished[$r]=1
        fi
        next[$r]=$(awk -v r="${next[$r]}" 'BEGIN { printf "%d", int(r * 1.5 / 1000 + 0.5) * 1000 }')
      else
        [ "${halvings[$r]}" -ge $bisections ] && finished[$r]=1
        halvings[$r]=$((halvings[$r] + 1))
        next[$r]=$(((lo[$r] + hi[$r]) / 2000 * 1000))
      fi
    done
  done
  for r in "${receivers[@]}"; do
    say "$r: highest rate with no drop ${lo[$r]}/s${limit[$r]:+ (${limit[$r]})}, lowest with a loss ${hi[$r]}/s (0: none)"
  done
  if ! is_number "${lo[ref]}" || [ "${lo[ref]}" = 0 ]; then
    verdict "1 share of the ceiling" 0 "the reference loop lost datagrams at every rate"
  else
    ratio=$(awk -v s="${lo[scanner]}" -v r="${lo[ref]}" 'BEGIN { printf "%.2f", s / r }')
    verdict "1 share of the ceiling" "$(below 0.7999 "$ratio" && echo 1 || echo 0)" \
      "keloscanner ${lo[scanner]}/s against the bare loop ${lo[ref]}/s: ratio $ratio; goal >= 0.8 (output thrown away: ${lo[scanner-devnull]}/s, ratio $(awk -v s="${lo[scanner-devnull]}" -v r="${lo[ref]}" 'BEGIN { printf "%.2f", s / r }'))"
  fi
fi

if has_part window; then
  # The terminal mode and then the window under the same traffic, $window_repeats times in turn; the
  # tick and CPU figures are the medians of the runs (one run beside other work reads high), and every
  # run is printed. The CPU ratio compares the two processes' CPU time (user and system, from the
  # shell's `times`) per datagram the scanner host's sockets handed out.
  say "== goal 2: the window, $window_rate announcements/s for ${goal_seconds}s from $units units over $adapters adapters: keloscanner --json, then the window, $window_repeats times"
  w=$out/window.json
  : > "$w"
  all_kept=1 runs_p99="" runs_ratio="" unpainted_total=0
  for i in $(seq "$window_repeats"); do
    run scanner $window_rate $goal_seconds
    terminal_us=$(awk -v c="$cpu" -v n="$delivered" 'BEGIN { if (n > 0 && c > 0) printf "%.3f", c * 1e6 / n }')
    run window $window_rate $goal_seconds
    window_us=$(awk -v c="$cpu" -v n="$delivered" 'BEGIN { if (n > 0 && c > 0) printf "%.3f", c * 1e6 / n }')
    cat "$work/window.json" >> "$w" 2>/dev/null || :
    [ "$ok" = 1 ] && [ "$found" = $units ] && [ "$on_time" = 1 ] || all_kept=0
    p99=$(json_value tick_p99_ms "$work/window.json")
    unpainted=$(json_value unpainted_ticks "$work/window.json")
    is_number "$unpainted" && [ "$unpainted_total" != unread ] && unpainted_total=$((unpainted_total + unpainted)) || unpainted_total=unread
    ratio=$(awk -v w="$window_us" -v t="$terminal_us" 'BEGIN { if (w != "" && t > 0) printf "%.2f", w / t }')
    runs_p99+=" ${p99:-unread}" runs_ratio+=" ${ratio:-unread}"
    say "window run $i: sent $sent, read $delivered, accepted $received, drops $drops, found $found; tick p50 $(json_value tick_p50_ms "$work/window.json") ms, p99 ${p99:-not measured} ms, max $(json_value tick_max_ms "$work/window.json") ms (CPU p99 $(json_value tick_cpu_p99_ms "$work/window.json") ms; the timer callback alone p50 $(json_value callback_p50_ms "$work/window.json"), p99 $(json_value callback_p99_ms "$work/window.json") ms; the repaint alone p50 $(json_value paint_p50_ms "$work/window.json"), p99 $(json_value paint_p99_ms "$work/window.json") ms) over $(json_value ticks_with_rows "$work/window.json") ticks with rows, ${unpainted:-not measured} left unpainted; CPU per datagram: the window ${window_us:-not measured} us, the terminal mode ${terminal_us:-not measured} us, ratio ${ratio:-not measured}"
  done
  verdict "2 window no loss" "$all_kept" "every datagram sent was read and accepted, no drop, $units found: in each of $window_repeats runs"
  p99=$(median_or_unread "$runs_p99")
  verdict "2 window tick p99" "$(below "$p99" 16 && [ "$unpainted_total" = 0 ] && echo 1 || echo 0)" \
    "median of the runs' tick p99 $p99 ms (runs:$runs_p99), $unpainted_total ticks left unpainted; goal p99 < 16 ms"
  ratio=$(median_or_unread "$runs_ratio")
  verdict "2 window CPU" "$(below "$ratio" 1.5001 && echo 1 || echo 0)" \
    "median ratio of the window's CPU per datagram to the terminal mode's $ratio (runs:$runs_ratio); goal <= 1.5"
fi

if has_part web; then
  # Everything on the scanner host's loopback: the broker, the fleet view, the browser and the clients.
  # Two ports: the fleet view's closed connections may still hold its own for a while.
  page_port=8080 metrics_port=8081
  web_dir=$out/web
  # A file left from an earlier run must not stand for a figure of this one.
  rm -rf "$web_dir"
  mkdir -p "$web_dir"
  # wait_http URL: until the program on the scanner host answers URL (at most 10 s)
  wait_http() {
    for _ in $(seq 200); do
      in_host "$bin/kelo_http_load" --url "$1" --count 1 --rate 1 --timeout-ms 1000 \
        > /dev/null 2>&1 && return 0
      sleep 0.05
    done
    echo "bench.sh: nothing answers $1 on the scanner host" >&2
    return 1
  }
  # stop_web PID: ends a program started here (the end of its job's chain of children) and waits for it
  stop_web() { kill -TERM "$(leaf_process "$1")" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

  say "== web: the fleet view's page with 10,000 units of 100 scanners, in headless Chromium"
  printf 'listener 1883 127.0.0.1\nallow_anonymous true\npersistence false\nmax_queued_messages 100000\n' \
    > "$web_dir/mosquitto.conf"
  in_host mosquitto -c "$web_dir/mosquitto.conf" > "$web_dir/mosquitto.log" 2>&1 &
  broker_pid=$!
  filled=0
  for _ in $(seq 50); do
    in_host "$bin/kelo_fleet_fill" --scanners 100 --units 100 > "$web_dir/fill.json" 2>> "$web_dir/fill.err" &&
      filled=1 && break
    sleep 0.1
  done
  in_host "$scanner" --fleet mqtt://127.0.0.1/kelo --http "127.0.0.1:$page_port" --json --duration 600 \
    > "$web_dir/fleet.jsonl" 2> "$web_dir/fleet.err" &
  fleet_pid=$!
  # The page is opened once the fleet view holds every unit: its load is the page's, not the broker's.
  for _ in $(seq 300); do
    [ "$(grep -c '"event":"fleetUnit"' "$web_dir/fleet.jsonl")" -ge 10000 ] && break
    sleep 0.1
  done
  page_state=failed
  # Unit 17 of scanner 42 is 10.43.0.18 (bench/fleet_fill.cpp); the filter is typed towards it.
  # Debian's Python, whose Selenium drives Debian's Chromium.
  [ "$filled" = 1 ] && wait_http "http://127.0.0.1:$page_port/" &&
    in_host /usr/bin/python3 bench/web_page_bench.py --url "http://127.0.0.1:$page_port/" --units 10000 \
      --filter 10.43.0.1 --change-address 10.43.0.18 --change "$bin/kelo_fleet_fill" --silent 42:17 \
      > "$web_dir/page.json" 2> "$web_dir/page.err" && page_state=passed
  stop_web "$fleet_pid"
  stop_web "$broker_pid"
  p=$web_dir/page.json
  load=$(json_value load_ms "$p")
  verdict "web page lists 10,000 units" "$(below "$load" 2000 && echo 1 || echo 0)" \
    "run $page_state; ${load:-not measured} ms from navigation start until every unit was known to the page and its first screen painted; goal < 2000 ms"
  key=$(json_value filter_max_ms "$p")
  verdict "web page filter keystroke" "$(below "$key" 100 && echo 1 || echo 0)" \
    "slowest ${key:-not measured} ms, p50 $(json_value filter_p50_ms "$p") ms over $(json_value filter_keystrokes "$p") keystrokes from the input event until the table was painted again; goal < 100 ms"
  after_tick=$(json_value change_after_tick_ms "$p") change=$(json_value change_ms "$p")
  # The fleet view ticks every 500 ms: a change waits for the next tick, then has a second to be shown.
  verdict "web page shows a change" "$(below "$after_tick" 1000 && below "$change" 1500 && echo 1 || echo 0)" \
    "a unit's state republished silent was on screen ${change:-not measured} ms after it went to the broker, ${after_tick:-not measured} ms after the tick that carried it reached the page; goals < 1000 ms after the tick, < 1500 ms after the change"

  web_seconds=10
  [ "$quick" = 1 ] && web_seconds=5
  web_units=10000
  say "== web: /metrics of keloscanner --headless --json --http with $web_units units, then 1,000 requests/s for ${web_seconds}s while $goal_rate announcements/s arrive"
  in_host "$scanner" --headless --json --http "127.0.0.1:$metrics_port" --duration 600 \
    > "$web_dir/scanner.jsonl" 2> "$web_dir/scanner.err" &
  scanner_pid=$!
  metrics_url=http://127.0.0.1:$metrics_port/metrics
  # A scanner that does not listen leaves every figure unread: the goals below are missed, not skipped.
  wait_joined && wait_http "$metrics_url" || true
  dropped_before=$(udp_counter RcvbufErrors)
  # send RATE SECONDS NAME: every unit host's kelo_loadgen, $web_units units in all, RATE in all; in the
  # background (their ids in `senders`), their reports in $web_dir/NAME-k.json
  send() {
    local k
    senders=()
    for k in $(seq 1 $adapters); do
      ip netns exec "$(unit_ns "$k")" "$bin/kelo_loadgen" --source "198.18.$k.2" \
        --rate "$(awk -v r="$1" -v n=$adapters 'BEGIN { printf "%.3f", r / n }')" --duration "$2" \
        --units $((web_units / adapters)) --first-unit $(((k - 1) * web_units / adapters)) > "$web_dir/$3-$k.json" &
      senders+=($!)
    done
  }
  # Every unit heard twice, then /metrics alone.
  send 20000 1 fill
  wait "${senders[@]}"
  sleep 1.5
  in_host "$bin/kelo_http_load" --url "$metrics_url" --count 200 --rate 50 --connections 1 \
    > "$web_dir/metrics-alone.json" 2>> "$web_dir/load.err" || true
  p99=$(json_value p99_ms "$web_dir/metrics-alone.json")
  verdict "web /metrics with $web_units units" "$(below "$p99" 100 && [ "$(json_value ok "$web_dir/metrics-alone.json")" = 200 ] && echo 1 || echo 0)" \
    "p50 $(json_value p50_ms "$web_dir/metrics-alone.json") ms, p99 ${p99:-not measured} ms, max $(json_value max_ms "$web_dir/metrics-alone.json") ms over $(json_value ok "$web_dir/metrics-alone.json") of 200 requests answered 200 (one at a time, 50 a second), $(json_value bytes "$web_dir/metrics-alone.json") bytes in all; goal < 100 ms"
  # The requests start a second into the traffic and end a second before it does.
  send "$goal_rate" $((web_seconds + 2)) flood
  sleep 1
  scanner_leaf=$(leaf_process "$scanner_pid")
  scanner_cpu_before=$(cpu_ns "$scanner_leaf")
  # As Prometheus scrapes: asking for gzip, which the server compresses once a tick.
  in_host "$bin/kelo_http_load" --url "$metrics_url" --rate 1000 --duration "$web_seconds" --gzip \
    > "$web_dir/metrics-load.json" 2>> "$web_dir/load.err" || true
  scanner_cpu_s=$(awk -v a="$scanner_cpu_before" -v b="$(cpu_ns "$scanner_leaf")" 'BEGIN { if (a != "" && b > a) printf "%.1f", (b - a) / 1e9 }')
  wait "${senders[@]}"
  sleep 1.5
  stop_web "$scanner_pid"
  kernel_drops=$(($(udp_counter RcvbufErrors) - dropped_before))
  sent=$(field_sum sent "$web_dir"/fill-*.json "$web_dir"/flood-*.json)
  read -r received drops < <(awk '
    /"event":"announcement"/ { n++; next }
    /"event":"dropped"/ {
      match($0, /"adapter":[0-9]+/); a = substr($0, RSTART + 10, RLENGTH - 10)
      match($0, /"count":[0-9]+/); last[a] = substr($0, RSTART + 8, RLENGTH - 8) + 0 }
    END { for (a in last) d += last[a]; print n + 0, d + 0 }' "$web_dir/scanner.jsonl")
  l=$web_dir/metrics-load.json
  rate=$(json_value rate "$l") answered=$(json_value ok "$l")
  verdict "web /metrics under load" "$(is_number "$sent" && [ "$sent" -gt 0 ] && [ "$received" = "$sent" ] && [ "$drops" = 0 ] && [ "$kernel_drops" = 0 ] &&
      [ "$answered" = $((1000 * web_seconds)) ] && below 969.9999 "$rate" && echo 1 || echo 0)" \
    "announcements sent $sent, accepted $received, drops reported $drops, scanner host RcvbufErrors +$kernel_drops; /metrics ${answered:-not measured} of $((1000 * web_seconds)) requests answered 200 ($(json_value failed "$l") failed) at ${rate:-not measured}/s, p50 $(json_value p50_ms "$l") ms, p99 $(json_value p99_ms "$l") ms, max $(json_value max_ms "$l") ms (CPU while it asked: keloscanner ${scanner_cpu_s:-not measured} s, the client $(json_value cpu_s "$l") s); goal: nothing lost at 1,000 requests/s (>= 970/s kept)"
fi

say "finished $(date -Iseconds), load average $(cut -d' ' -f1-3 /proc/loadavg)"
exit $failed
