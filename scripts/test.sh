#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: a normal build and one
# with AddressSanitizer and UndefinedBehaviorSanitizer; then short runs of the fuzz targets.
# Exits non-zero on any failure.
set -euo pipefail
export ZEBL_REQUIRE_TOOLS=1  # a test whose tool is missing fails, not skips
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
export QT_MEDIA_BACKEND=gstreamer
jobs=$(nproc)
for variant in release asan; do
  scripts/build.sh "$variant"
  dir=build; [ "$variant" = asan ] && dir=build-asan
  echo "== tests ($variant)"
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
done
# Smoke runs of the fuzz targets: a clang build of the library and the targets only, each
# target run a fixed number of times from its seed corpus (scripts/fuzz.sh runs them long).
echo "== fuzz smoke runs"
cmake -S . -B build-fuzz -DZEBL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "$jobs"
# Two at a time: each holds a sanitised Qt and several hundred MiB.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-fuzz --output-on-failure -j 2 --timeout 600
