#!/usr/bin/env bash
# Takes docs/screenshot.png: the scanner window on a virtual display, listening on three adapters of a
# private test network while a few units announce themselves; then, as a user would with the keyboard
# (xdotool), a filter is typed (Ctrl+F) and two rows are selected, and more announcements arrive: the
# picture shows the bar that counts them, a silent unit and a conflict.
#
#   scripts/screenshot.sh [BUILD_DIR] [--inventory] [--maximised] [--scale N]
#                                   (default: build; needs root; scripts/deps.sh shot installs the rest)
#
# With --maximised the window fills a 1920 x 1080 screen (docs/screenshot-maximised.png); with --scale N
# it runs at a scale factor of N (QT_SCALE_FACTOR) on a screen of N times 800 x 500 pixels, 1600 x 1000
# for 2 (docs/screenshot-scale2.png). Otherwise the screen is 1280 x 720 and the window opens at its
# start size.
# With --inventory it takes docs/screenshot-inventory.png instead: the window keeping an inventory made
# here, which already knows one of the units and expects two that do not announce themselves (one of them
# named), so that the found-unit list shows units new to the inventory and the missing rows below them.
# The window's settings and inventory live in a temporary folder either way, never the user's.
#
# Everything runs in network namespaces made here and removed on exit: a scanner host with adapters
# eth0..eth2 (198.18.k.1/24), each a veth link to a unit host (198.18.k.2/24) that sends the
# announcements. Nothing listens or sends in the machine's own network namespace.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build
inventory= maximised= scale=1
while [ $# -gt 0 ]; do
  case $1 in
    --inventory) inventory=1 ;;
    --maximised) maximised=1 ;;
    --scale)
      [[ ${2:-} =~ ^[1-9]$ ]] || { echo "screenshot: --scale takes a whole factor from 1 to 9" >&2; exit 1; }
      scale=$2
      shift
      ;;
    *) build=$1 ;;
  esac
  shift
done
binary=$build/keloscanner
name=screenshot
[ -n "$inventory" ] && name+=-inventory
[ -n "$maximised" ] && name+=-maximised
[ "$scale" != 1 ] && name+=-scale$scale
out=$repo/docs/$name.png
screen=1280x720
[ -n "$maximised" ] && screen=1920x1080
[ "$scale" != 1 ] && screen=$((800 * scale))x$((500 * scale))
adapters=3
tag=kshot$$
scan_ns=$tag-scan

die() { echo "screenshot: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || die "needs root (network namespaces)"
[ -x "$binary" ] || die "no program at $binary (build it first)"
for tool in ip ss Xvfb python3 import convert xdotool; do command -v "$tool" >/dev/null || die "$tool is not installed"; done

# The window keeps its settings and its inventory here, never in the user's, and they go with the run.
home=$(mktemp -d)
export XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data
xvfb_pid= scanner_pid=
cleanup() {
  set +e
  rm -rf "$home"
  for pid in $scanner_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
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

# A display of our own. Its socket file is reached from any network namespace.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 "${screen}x24" -nolisten tcp -br >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
[ -e "/tmp/.X11-unix/X$display" ] || die "Xvfb did not start"
export DISPLAY=:$display

# A unit silent for 3 s shows as silent (the window's setting; by default a unit's own interval decides).
mkdir -p "$XDG_CONFIG_HOME/keloscanner"
printf '[General]\nsilenceThresholdSeconds=3\n' > "$XDG_CONFIG_HOME/keloscanner/keloscanner.conf"

if [ -n "$inventory" ]; then
  # Known from an earlier run: the valve bank. Expected: pump station 1 (heard below) and two that stay
  # silent, one of them named.
  "$binary" inventory import <(printf '%s\n' \
    '{"serialNumber":20533,"unitId":2,"expected":false,"note":""}') >/dev/null
  "$binary" inventory expect 10417/1 30001/4 30002/1 >/dev/null
  "$binary" inventory name 30001/4 "Boiler House" >/dev/null
fi

ip netns exec "$scan_ns" env DISPLAY=":$display" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" \
  XDG_CONFIG_HOME="$XDG_CONFIG_HOME" XDG_DATA_HOME="$XDG_DATA_HOME" "$binary" >/dev/null 2>&1 &
scanner_pid=$!
# The window's automatic first scan opens one listener per adapter half a second after it shows.
for _ in $(seq 100); do
  [ "$(ip netns exec "$scan_ns" ss -Hluan 'sport = :8642' | wc -l)" -ge "$adapters" ] && break
  sleep 0.1
done
sleep 0.5

# announce K UNIT SERIAL ID TEXT: unit host K sends one announcement through its adapter.
announce() {
  ip netns exec "$tag-unit$1" python3 - "198.18.$1.2" "$2" "$3" "$4" "$5" <<'PY'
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

for round in 1 2; do
  announce 0 192.0.2.20 10417 1 "Woohoo KELO:Pump Station 1:"
  announce 1 198.51.100.7 20533 2 "Woohoo KELO:Valve Bank A:"
  if [ "$round" = 1 ]; then
    announce 2 203.0.113.41 65535 3 "Woohoo KELO:Pump Hall Sensor:"
    announce 0 192.0.2.21 10418 1 "Woohoo KELO:Pump Station 2:"
  fi
  sleep 0.7
done
announce 2 198.51.100.7 20533 2 "Woohoo KELO:Valve Bank A:"
sleep 1.2

kill -0 "$scanner_pid" 2>/dev/null || die "the scanner ended early"

window=$(xdotool search --sync --name "KELO IP Scanner" | head -1)
# Without a window manager there is no maximise button: the window is made as large as the screen.
[ -n "$maximised" ] && xdotool windowmove "$window" 0 0 windowsize "$window" 100% 100% && sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT
# Without a window manager the keyboard follows the pointer, so the pointer rests on the window, in a
# corner where no hover tooltip shows.
xdotool mousemove $((X + WIDTH - 5)) $((Y + HEIGHT - 5))
# Find: Ctrl+F, then "Pump"; Enter goes to the newest match, Shift+Down selects the next one too. The
# inventory's picture shows the whole found-unit list instead, its missing rows at the bottom.
if [ -z "$inventory" ]; then
  sleep 0.3
  xdotool key ctrl+f
  sleep 0.3
  xdotool type --delay 80 "Pump"
  sleep 0.5
  xdotool key Return
  sleep 0.2
  xdotool key shift+Down
  # Heard while rows are selected: the bar over the message list counts them. A second unit on the first
  # pump's address is a conflict; the pump hall's sensor, last heard at the start,
  # has fallen silent.
  sleep 0.5
  announce 0 192.0.2.20 10417 1 "Woohoo KELO:Pump Station 1:"
  announce 0 192.0.2.21 10418 1 "Woohoo KELO:Pump Station 2:"
  announce 1 198.51.100.7 20533 2 "Woohoo KELO:Valve Bank A:"
  announce 0 192.0.2.20 10419 1 "Woohoo KELO:Pump Station 3:"
fi
sleep 0.8

mkdir -p "$(dirname "$out")"
shot=$(mktemp --suffix=.png)
import -display ":$display" -window root "$shot"
convert "$shot" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"  # the window alone
rm -f "$shot"
echo "screenshot: wrote $out"
