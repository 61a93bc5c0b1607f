#!/usr/bin/env bash
# Configures and builds one variant.  Usage: scripts/build.sh [release|asan] [cmake option...]
#   release  build/       the program, tools and tests (RelWithDebInfo)
#   asan     build-asan/  the same with AddressSanitizer and UndefinedBehaviorSanitizer at -O1;
#                         with clang (used when installed) also the libFuzzer targets and their
#                         smoke runs, so one build serves the sanitised suite and the fuzzing
# Further arguments go to cmake's configure step (e.g. -DZEBL_PCH=OFF).
set -euo pipefail
cd "$(dirname "$0")/.."
variant=${1:-release}
shift || true
case "$variant" in
  release) dir=build; opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)
    dir=build-asan; opts=(-DCMAKE_BUILD_TYPE=Debug -DZEBL_SANITIZE=ON)
    if command -v clang++ >/dev/null; then opts+=(-DCMAKE_CXX_COMPILER=clang++); fi
    ;;
  *) echo "unknown variant $variant" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" "${opts[@]}" "$@" >/dev/null
cmake --build "$dir" -j "${ZEBL_JOBS:-$(nproc)}"
