#!/usr/bin/env bash
# Runs the whole chain of keys and images through the real window on a
# virtual X server and saves a picture of every message box it shows, for a
# look at the texts and the Chinese characters.
#   scripts/chain_screenshots.sh [build-dir] [output-dir]
# Needs xvfb and a CJK font (build.sh installs both).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${1:-$ROOT/build}
OUT_DIR=${2:-$ROOT/screenshots/chain}

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --target varnolt_app -j 2 >/dev/null

DRIVER="$BUILD_DIR/chain_driver"
g++ -std=c++17 -fPIC -o "$DRIVER" "$ROOT/scripts/chain_driver.cpp" \
  -I"$ROOT/app" -I"$ROOT" \
  "$BUILD_DIR/app/libvarnolt_app.a" "$BUILD_DIR/libvarnolt_core.a" \
  $(pkg-config --cflags --libs Qt5Widgets) -lcrypto -lz

mkdir -p "$OUT_DIR"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$DRIVER" "$OUT_DIR"
