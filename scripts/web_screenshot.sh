#!/usr/bin/env bash
# Takes docs/web-page.png: the program's web page in headless Chromium, while the program listens on three
# adapters of a private test network and a few units announce themselves: one falls silent and two share
# an address (a conflict).
#
#   scripts/web_screenshot.sh [BUILD_DIR] [--dark]   (default: build; needs root; scripts/deps.sh shot
#                                                     installs the rest)
#
# With --dark the browser prefers the dark colour scheme (docs/web-page-dark.png).
# Everything runs in network namespaces made here and removed on exit: a scanner host with adapters
# eth0..eth2 (198.18.k.1/24), each a veth link to a unit host (198.18.k.2/24) that sends the
# announcements; the program serves its page on the scanner host's loopback, where the browser runs.
# Nothing listens or sends in the machine's own network namespace.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build
dark=
while [ $# -gt 0 ]; do
  case $1 in
    --dark) dark=1 ;;
    *) build=$1 ;;
  esac
  shift
done
binary=$build/keloscanner
out=$repo/docs/web-page${dark:+-dark}.png
adapters=3
port=8080
tag=kwebshot$$
scan_ns=$tag-scan

die() { echo "web_screenshot: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || die "needs root (network namespaces)"
[ -x "$binary" ] || die "no program at $binary (build it first)"
for tool in ip /usr/bin/python3 chromium chromedriver; do command -v "$tool" >/dev/null || die "$tool is not installed"; done

home=$(mktemp -d)
scanner_pid= announcer_pid=
cleanup() {
  set +e
  for pid in $announcer_pid $scanner_pid; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$home"
  for ns in $(ip netns list | awk '{print $1}' | grep "^$tag-"); do ip netns delete "$ns"; done
}
trap cleanup EXIT

# The private network.
ip netns add "$scan_ns"
ip -n "$scan_ns" link set lo up
for k in $(seq 0 $((adapters - 1))); do
  unit_ns=$tag-unit$k
  ip netns add "$unit_ns"
  ip link add "eth$k" netns "$scan_ns" type veth peer name "unit$k" netns "$unit_ns"
  ip -n "$scan_ns" addr add "198.18.$k.1/24" dev "eth$k"
  ip -n "$unit_ns" addr add "198.18.$k.2/24" dev "unit$k"
  ip -n "$scan_ns" link set "eth$k" up
  ip -n "$unit_ns" link set "unit$k" up
done
for k in $(seq 0 $((adapters - 1))); do
  for _ in $(seq 50); do
    ip -n "$scan_ns" -o link show "eth$k" | grep -q 'state UP' && break
    sleep 0.1
  done
done

# The inventory already knows every unit but the valve bank's second valve, which shows as new.
XDG_DATA_HOME=$home "$binary" inventory import <(printf '%s\n' \
  '{"serialNumber":10417,"unitId":1,"expected":false,"note":""}' \
  '{"serialNumber":10418,"unitId":1,"expected":false,"note":""}' \
  '{"serialNumber":10419,"unitId":1,"expected":false,"note":""}' \
  '{"serialNumber":20533,"unitId":2,"expected":false,"note":""}' \
  '{"serialNumber":65535,"unitId":3,"expected":false,"note":""}') >/dev/null

# A unit not heard for 3 s is silent.
ip netns exec "$scan_ns" env HOME="$home" XDG_CONFIG_HOME="$home" XDG_DATA_HOME="$home" \
  "$binary" --http "127.0.0.1:$port" --json --silence 3 >/dev/null 2>&1 &
scanner_pid=$!
for _ in $(seq 100); do
  [ "$(ip netns exec "$scan_ns" ss -Hluan 'sport = :8642' | wc -l)" -ge "$adapters" ] && break
  sleep 0.1
done
sleep 0.5

# announce K UNIT SERIAL ID TEXT: unit host K sends one announcement through its adapter.
announce() {
  ip netns exec "$tag-unit$1" /usr/bin/python3 - "198.18.$1.2" "$2" "$3" "$4" "$5" <<'PY'
import socket, struct, sys
source, unit, serial, unit_id, text = sys.argv[1:6]
datagram = (text.encode("latin-1") + socket.inet_aton(unit) + bytes(5) + struct.pack(">H", int(serial))
            + bytes(1) + bytes([int(unit_id)]) + bytes(7))
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(source))
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
s.sendto(datagram, ("225.0.0.88", 8642))
PY
}

heard_throughout() {
  announce 0 192.0.2.20 10417 1 "Woohoo KELO:Pump Station 1:"
  announce 0 192.0.2.21 10418 1 "Woohoo KELO:Pump Station 2:"
  announce 1 198.51.100.7 20533 2 "Woohoo KELO:Valve Bank A:"
  announce 1 198.51.100.9 20540 4 "Woohoo KELO:Valve Bank B:"
}
# The pump hall's sensor is heard twice at the start only and falls silent; a second unit on the first
# pump's address makes a conflict.
for round in 1 2 3 4 5; do
  heard_throughout
  [ "$round" -le 2 ] && announce 2 203.0.113.41 65535 3 "Woohoo KELO:Pump Hall Sensor:"
  [ "$round" = 3 ] && announce 0 192.0.2.20 10419 1 "Woohoo KELO:Pump Station 3:"
  sleep 0.9
done
kill -0 "$scanner_pid" 2>/dev/null || die "the program ended early"
# The others go on announcing while the browser starts and takes the picture.
(while true; do heard_throughout; sleep 0.9; done) &
announcer_pid=$!

mkdir -p "$(dirname "$out")"
ip netns exec "$scan_ns" /usr/bin/python3 - "http://127.0.0.1:$port/" "$out" "$home/chromium" "$dark" <<'PY'
import sys, time
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

url, out, profile, dark = sys.argv[1:5]
options = webdriver.ChromeOptions()
for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                 "--window-size=1400,640", "--user-data-dir=" + profile]:
    options.add_argument(argument)
if dark:
    options.add_argument("--blink-settings=preferredColorScheme=0")
driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
try:
    driver.get(url)
    WebDriverWait(driver, 10).until(lambda d: d.execute_script(
        "return document.querySelectorAll('#units tr.unit').length") >= 5)
    time.sleep(0.5)
    driver.save_screenshot(out)
finally:
    driver.quit()
PY
echo "web_screenshot: wrote $out"
