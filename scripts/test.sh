#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: a normal build and one
# with AddressSanitizer and UndefinedBehaviorSanitizer.  Exits non-zero on any failure.
set -euo pipefail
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
