#!/usr/bin/env bash
# Installs, with apt-get, whatever of the build, run and test dependencies this machine lacks.
# Usage: scripts/deps.sh [run|test|bench|shot|all]   (default: all; bench: what scripts/bench.sh needs;
# shot: what scripts/screenshot.sh and scripts/web_screenshot.sh need)
set -euo pipefail

run_pkgs=(libqt6gui6 libqt6widgets6 libqt6network6 libqt6svg6 libqt6sql6-sqlite qt6-qpa-plugins libnl-route-3-200 libcanberra0 libmosquitto1 libssl3 libqt6httpserver6 libqt6websockets6)
build_pkgs=(cmake g++ make pkgconf qt6-base-dev qt6-svg-dev libnl-route-3-dev libcanberra-dev libmosquitto-dev
            libssl-dev libxcb1-dev libsqlite3-dev qt6-httpserver-dev qt6-websockets-dev zlib1g-dev)
# Building the tests and benchmarks (BUILD_TESTING) and running them.
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev iproute2 socat python3 clang libclang-rt-14-dev valgrind
           mosquitto openssl groff-base chromium chromium-driver python3-selenium)
# scripts/bench.sh: perf, for the instructions per datagram (its floods, broker and web page need the test
# set).
bench_pkgs=(linux-perf)
shot_pkgs=(iproute2 python3 xvfb imagemagick xdotool chromium chromium-driver python3-selenium)

case "${1:-all}" in
  run) wanted=("${run_pkgs[@]}" "${build_pkgs[@]}") ;;
  test) wanted=("${run_pkgs[@]}" "${build_pkgs[@]}" "${test_pkgs[@]}") ;;
  bench) wanted=("${run_pkgs[@]}" "${build_pkgs[@]}" "${test_pkgs[@]}" "${bench_pkgs[@]}") ;;
  shot) wanted=("${run_pkgs[@]}" "${build_pkgs[@]}" "${shot_pkgs[@]}") ;;
  all) wanted=("${run_pkgs[@]}" "${build_pkgs[@]}" "${test_pkgs[@]}" "${bench_pkgs[@]}" "${shot_pkgs[@]}") ;;
  *) echo "usage: $0 [run|test|bench|shot|all]" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "deps: installing ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
