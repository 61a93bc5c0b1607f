#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: a normal build and a clang
# build with AddressSanitizer and UndefinedBehaviorSanitizer, which also holds the libFuzzer
# targets and runs each of them briefly from its seed corpus (scripts/fuzz.sh runs them long).
# Exits non-zero on any failure.
set -euo pipefail
export ZEBL_REQUIRE_TOOLS=1  # a test whose tool is missing fails, not skips
cd "$(dirname "$0")/.."
# Most tests wait on timers, sockets and child processes rather than compute: twice as many
# at once as there are cores keeps the cores busy.  The fuzz smoke runs, which compute all
# the time, count as two each.  ZEBL_JOBS, the cores the builds may use, bounds the tests too.
cores=${ZEBL_JOBS:-$(nproc)}
if ! [[ $cores =~ ^[1-9][0-9]{0,3}$ ]]; then
  echo "test.sh: ZEBL_JOBS=$cores is not a number of cores from 1 to 9999" >&2
  exit 2
fi
jobs=$((cores * 2))
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
export QT_MEDIA_BACKEND=gstreamer
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
run_tests() { ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 300; }

# Both builds are whole builds: compiled in batches of files, without the benchmarks.
build_opts=(-DZEBL_UNITY=ON -DZEBL_BENCHMARKS=OFF)
# The release build needs no debug information for the tests: it only slows the build.
scripts/build.sh release "${build_opts[@]}" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
# The release tests run while the sanitizer build compiles; their output waits in a log.
echo "== tests (release), in the background"
log=build/test-release.log
run_tests build >"$log" 2>&1 &
release_tests=$!
status=0
scripts/build.sh asan "${build_opts[@]}" || status=$?
release=0
wait "$release_tests" || release=$?
echo "== tests (release)"
cat "$log"
[ "$status" -eq 0 ] || { echo "!! the sanitizer build failed" >&2; exit "$status"; }
echo "== tests (sanitizers, and the fuzz smoke runs)"
sanitized=0
run_tests build-asan || sanitized=$?
[ "$release" -eq 0 ] || echo "!! release tests failed" >&2
[ "$sanitized" -eq 0 ] || echo "!! sanitizer tests failed" >&2
[ "$release" -eq 0 ] && [ "$sanitized" -eq 0 ]
