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
# CMakeLists.txt); when they are up to date this only checks them.
cmake --build build -j "${ZEBL_JOBS:-$(nproc)}" --target display-and-tools \
  | { grep -v -e '^\[ *[0-9]*%\] Built target' -e '^\[ *[0-9]*%\] Automatic MOC and UIC' || true; }
if [ -z "${DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
export QT_MEDIA_BACKEND=${QT_MEDIA_BACKEND:-gstreamer}
exec build/zebl-display "$@"
