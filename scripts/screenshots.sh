#!/usr/bin/env bash
# Pictures of every page of the window, rendered on a virtual X server with
# the real fonts, for a look at layout and Chinese text.
#   scripts/screenshots.sh [build-dir] [output-dir]
# Needs xvfb and a CJK font (build.sh installs both).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${1:-$ROOT/build}
OUT_DIR=${2:-$ROOT/screenshots}

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --target varnolt_app -j 2 >/dev/null

DRIVER="$BUILD_DIR/screenshot_driver"
# The window library's moc output holds its generated sources.
g++ -std=c++17 -fPIC -o "$DRIVER" "$ROOT/scripts/screenshot_driver.cpp" \
  -I"$ROOT/app" -I"$ROOT" \
  "$BUILD_DIR/app/libvarnolt_app.a" "$BUILD_DIR/libvarnolt_core.a" \
  $(pkg-config --cflags --libs Qt5Widgets Qt5Test) -lcrypto -lz

mkdir -p "$OUT_DIR"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$DRIVER" "$OUT_DIR"
