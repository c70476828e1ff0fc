#!/usr/bin/env bash
# Puts promtool (the metrics checker of Debian's prometheus package) into DIR, without installing the
# package: nothing of it is installed or started, only its checker is unpacked. Prints the path of the
# promtool it leaves there; fetches only when DIR has none yet.
# Usage: scripts/promtool.sh DIR
set -euo pipefail

dir=${1:?usage: $0 DIR}
tool="$dir/usr/bin/promtool"
if [ ! -x "$tool" ]; then
  mkdir -p "$dir"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # apt-get download writes into the current folder and needs no root.
  (cd "$work" && apt-get download -qq prometheus >&2)
  deb=$(ls "$work"/prometheus_*.deb)
  dpkg-deb -x "$deb" "$work/tree"
  mkdir -p "$dir/usr/bin"
  install -m 755 "$work/tree/usr/bin/promtool" "$tool"
fi
"$tool" --version >/dev/null
echo "$tool"
