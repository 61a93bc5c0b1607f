#!/usr/bin/env bash
# Installs what is missing, builds, and starts the display.  Without an X display the
# offscreen platform is used, so the host links still serve.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release
if [ -z "${DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
export QT_MEDIA_BACKEND=${QT_MEDIA_BACKEND:-gstreamer}
exec build/zebl-display "$@"
