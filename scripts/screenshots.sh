#!/usr/bin/env bash
# Regenerates the README's pictures in docs/screenshots/ from a demonstration project that the helper
# creates in a temporary folder. Needs no display: the windows are drawn on Qt's offscreen platform.
# BUILD_DIR (default build) is the build tree to use.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" > /dev/null
cmake --build "$build" --target hv-screenshots -j "$(nproc)"
QT_QPA_PLATFORM=offscreen "$build/tests/screenshots/hv-screenshots" docs/screenshots
ls -l docs/screenshots
