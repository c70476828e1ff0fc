#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
# Usage: scripts/test.sh [--sanitize]   (--sanitize: a separate AddressSanitizer + UBSan build in build-asan)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
options=(-DBUILD_TESTING=ON -DKELO_WERROR=ON)
if [ "${1:-}" = "--sanitize" ]; then
  build=build-asan
  options+=(-DKELO_SANITIZE=ON -DKELO_BUILD_BENCH=OFF)
fi

scripts/deps.sh test
cmake -S . -B "$build" "${options[@]}"
cmake --build "$build" -j2
# Socket tests build network namespaces of their own and need root; as another user they skip.
ctest --test-dir "$build" --output-on-failure
