#!/usr/bin/env bash
# Installs what is missing, builds the program and the tools the README drives by hand (not
# the tests nor the benchmarks: scripts/build.sh builds everything), and starts the display.
# When the build folder is configured and everything is up to date it starts at once.
# Without an X display the offscreen platform is used, so the host links still serve.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Configured once; again only when CMakeLists.txt changed since, as a new target in it is
# unknown to the build step's own check.
if [ ! -f build/CMakeCache.txt ] || [ ! -f build/Makefile ] ||
  [ CMakeLists.txt -nt build/Makefile ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# The program and the tools the README runs by hand (the target display-and-tools in
# CMakeLists.txt).  Checking an up-to-date build takes make over ten seconds on a busy
# machine (every target's moc scan and dependencies), so it is skipped when no file or
# folder of the sources changed since the last build of these targets began.  A file added
# or removed changes its folder's time, so it counts as a change too.
stamp=build/.display-and-tools.built
sources=(CMakeLists.txt core hostlink playback effects ui platform forms tools)
if [ ! -x build/zebl-display ] || [ ! -f "$stamp" ] ||
  [ -n "$(find "${sources[@]}" -newer "$stamp" -print -quit)" ]; then
  touch "$stamp.next"
  # grep writes each line as it comes (--line-buffered): into a pipe or a file it would
  # otherwise hold them in 4 KiB blocks, and a first build would look hung for minutes.
  cmake --build build -j "${ZEBL_JOBS:-$(nproc)}" --target display-and-tools |
    { grep --line-buffered -v -e '^\[ *[0-9]*%\] Built target' -e '^\[ *[0-9]*%\] Automatic MOC and UIC' || true; }
  mv "$stamp.next" "$stamp"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
export QT_MEDIA_BACKEND=${QT_MEDIA_BACKEND:-gstreamer}
exec build/zebl-display "$@"
