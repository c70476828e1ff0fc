#!/usr/bin/env bash
# Runs every test binary of the suite under valgrind memcheck, with the working directory and
# environment its CTest entries give it. Any memcheck error (invalid access, use of uninitialised
# memory, bad free, a definite leak) fails the run, as does a failing test. Logs go to
# <build>/valgrind/<binary>.log (<binary>_2.log and so on for a binary run more than once).
# Usage: [VALGRIND_BUILD_DIR=build] scripts/valgrind.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VALGRIND_BUILD_DIR:-build}
logs="$build/valgrind"

# Tests that assert real-time behaviour (floods at tens of thousands of datagrams a second, the event
# loop's longest pause) cannot hold under valgrind's tenfold-and-more slowdown; the sanitizer build runs
# them at full speed instead.
# Left out: floods, which a process under valgrind cannot take at their pace (the broker's flood of a
# stopping client's subscription among them).
declare -A gtest_filter=(
  [kelo_reliability_tests]='-JunkFloodTest.*:MemoryFloodTest.*:RestartTest.RestartsInTheMiddleOfAFlood*'
  [fleet_broker_test]='-FleetBrokerTest.TwoScannersWithAThousandUnitsEachAreListedWithTheRightScanner:FleetBrokerTest.AClientStoppedWhileMessagesArriveLeavesItsLastStatusNotItsWill'
  # Bounds how soon an event stream carries a unit heard (within a second).
  [web_program_test]='-WebProgramTest.ServesTheUnitsHeardAndStreamsTheirChanges'
)

scripts/deps.sh test
cmake -S . -B "$build" -DBUILD_TESTING=ON -DKELO_WERROR=ON >/dev/null
cmake --build "$build" -j2
mkdir -p "$logs"
logs=$(cd "$logs" && pwd)
suppressions=$(pwd)/scripts/valgrind.supp

# One line per run: working directory|environment (';'-separated)|binary|arguments (' '-separated)|log
# name|valgrind or plain. A GoogleTest binary runs once, whole, whatever its CTest entries filter. Any other
# binary runs once per environment its entries give it, with those entries' arguments (the test functions
# or rows they name, all of them when one names none): the window's layout tests run one row per process,
# each on the screen the process was made for.
runs=$(ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, os, sys
seen = {}
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command")
    if not command:
        continue
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    if "browser" in props.get("LABELS", []):
        continue  # run once below, outside valgrind
    env = tuple(sorted(props.get("ENVIRONMENT", [])))
    gtest = any(argument.startswith("--gtest_") for argument in command[1:])
    key = (command[0],) if gtest else (command[0], env)
    arguments = [] if gtest else command[1:]
    if key not in seen:
        seen[key] = [props.get("WORKING_DIRECTORY", "."), set(), arguments]
    elif not arguments or not seen[key][2]:
        seen[key][2] = []  # one entry runs it whole
    else:
        seen[key][2] += [argument for argument in arguments if argument not in seen[key][2]]
    seen[key][1].update(env)
names = {}
for (binary, *_), (cwd, env, arguments) in seen.items():
    name = os.path.basename(binary)
    names[name] = names.get(name, 0) + 1
    if names[name] > 1:
        name += "_%d" % names[name]
    # A script (a fixture of the tests) is no program of ours to check, and under valgrind only the
    # launcher of its interpreter would run: it runs as it is.
    with open(binary, "rb") as program:
        tool = "valgrind" if program.read(4) == b"\x7fELF" else "plain"
    print(cwd, ";".join(sorted(env)), binary, " ".join(arguments), name, tool, sep="|")
')

# A left-out test that no longer exists (renamed, say) would run under valgrind unnoticed: refuse.
while IFS='|' read -r cwd env binary arguments name; do
  [ -n "${gtest_filter[$name]:-}" ] || continue
  listed=$("$binary" --gtest_list_tests | awk '/^[^ ]/ {suite = $1} /^  / {print suite $1}')
  IFS=':' read -r -a excluded <<<"${gtest_filter[$name]#-}"
  for pattern in "${excluded[@]}"; do
    # shellcheck disable=SC2053  # the pattern is a glob, as GoogleTest reads it
    grep -q . <(while read -r test; do [[ $test == $pattern ]] && echo "$test"; done <<<"$listed") ||
      { echo "valgrind: $name has no test matching $pattern" >&2; exit 1; }
  done
done <<<"$runs"

failed=()
while IFS='|' read -r cwd env binary arguments name tool; do
  read -r -a args <<<"$arguments"
  [ -n "${gtest_filter[$name]:-}" ] && args+=("--gtest_filter=${gtest_filter[$name]}")
  IFS=';' read -r -a env_vars <<<"$env"
  start=$SECONDS
  status=0
  if [ "$tool" = plain ]; then
    (cd "$cwd" && env "${env_vars[@]}" "$binary" "${args[@]}" >"$logs/$name.out" 2>&1) || status=$?
    summary="a script, run as it is"
  else
    (cd "$cwd" && env "${env_vars[@]}" valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
      --errors-for-leak-kinds=definite --show-leak-kinds=definite --num-callers=30 --suppressions="$suppressions" \
      --log-file="$logs/$name.log" "$binary" "${args[@]}" >"$logs/$name.out" 2>&1) || status=$?
    summary=$({ grep -h 'ERROR SUMMARY' "$logs/$name.log" || true; } | tail -n 1 | sed 's/^==[0-9]*== //')
    # A run valgrind did not see to its end checked nothing.
    [ -n "$summary" ] || { summary="no ERROR SUMMARY in $name.log"; status=1; }
  fi
  tests=$({ grep -hE '^\[  PASSED  \]|^Totals:' "$logs/$name.out" || true; } | tail -n 1)
  echo "$name: exit $status, $((SECONDS - start))s, ${tests:-no test summary}, $summary"
  [ "$status" -eq 0 ] || failed+=("$name")
done <<<"$runs"

# The browser tests drive Chromium from Python against the program and bound how soon the page shows a
# change: under valgrind neither the interpreter nor that bound would mean anything, so they run once as
# they are.
ctest --test-dir "$build" -L browser --output-on-failure >"$logs/browser.out" 2>&1 || failed+=(browser)
echo "browser: $(grep -h 'tests passed' "$logs/browser.out" || echo 'no test summary')"

if [ ${#failed[@]} -gt 0 ]; then
  echo "valgrind: ${failed[*]} failed (see $logs/)" >&2
  exit 1
fi
echo "valgrind: no errors"
