#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz and runs each of them long by hand.
# Usage: scripts/fuzz.sh [runs [target...]]   runs defaults to 1000000; targets to all.
# ZEBL_FUZZ_SECONDS bounds each target's run in time as well (libFuzzer's -max_total_time).
# New inputs collect in build-fuzz/corpus/<target> (ZEBL_FUZZ_CORPUS names another root
# folder); a finding is written to build-fuzz/findings/<target>/ and stops that target with
# a non-zero exit.  ZEBL_FUZZ_ARGS adds libFuzzer options (e.g. -seed=2 -timeout=60
# -rss_limit_mb=4096).  ZEBL_FUZZ_NO_BUILD=1 skips the install and build steps, so several
# runs can be started side by side on one build (each with its own seed).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${1:-1000000}
shift || true
if [ "${ZEBL_FUZZ_NO_BUILD:-}" != 1 ]; then
  scripts/install-deps.sh
  cmake -S . -B build-fuzz -DZEBL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build build-fuzz -j "${ZEBL_JOBS:-3}"
fi
corpus_root=${ZEBL_FUZZ_CORPUS:-$root/build-fuzz/corpus}
read -r -a extra <<<"${ZEBL_FUZZ_ARGS:-}"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do n=$(basename "$f" _fuzz.cpp); targets+=("$n"); done
fi
status=0
for t in "${targets[@]}"; do
  mkdir -p "$corpus_root/$t" "build-fuzz/findings/$t"
  dict=(); [ -e "fuzz/$t.dict" ] && dict=(-dict="$root/fuzz/$t.dict")
  echo "== fuzz $t ($runs runs)"
  limit=(); [ -n "${ZEBL_FUZZ_SECONDS:-}" ] && limit=(-max_total_time="$ZEBL_FUZZ_SECONDS")
  # Absolute paths: targets that make a main window change the current folder while they run.
  # Leak detection is off (ASAN_OPTIONS): libFuzzer's own leak pass would only run inputs twice.
  if ! "$root/build-fuzz/fuzz_$t" -runs="$runs" "${limit[@]}" -max_len=8192 -print_final_stats=1 \
      -detect_leaks=0 -artifact_prefix="$root/build-fuzz/findings/$t/" "${dict[@]}" \
      "${extra[@]}" "$corpus_root/$t" "$root/fuzz/corpus/$t"; then
    echo "!! $t: finding in build-fuzz/findings/$t/" >&2
    status=1
  fi
done
exit $status
