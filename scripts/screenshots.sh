#!/usr/bin/env bash
# Pictures of every page of the window on a laptop's 1366x768 screen under a
# window manager (openbox), rendered on a virtual X server with the real
# fonts: once with the window's own texts (LANG=C) in OUTPUT/zh, once in
# English (LANG=en_US.UTF-8) in OUTPUT/en.
#   scripts/screenshots.sh [build-dir] [output-dir]
# Needs xvfb, openbox, x11-utils and a CJK font (build.sh installs them).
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
  -I"$BUILD_DIR/app/varnolt_app_autogen/include" \
  $(pkg-config --cflags --libs Qt5Widgets Qt5Test p11-kit-1) -lcrypto -lz -lpthread

for lang in zh en; do
  mkdir -p "$OUT_DIR/$lang"
  locale=C
  if [ "$lang" = en ]; then locale=en_US.UTF-8; fi
  # The window manager first: it places the window, draws its frame and keeps
  # it inside the screen, as on a desk.
  env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=$locale QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1366x768x24" bash -c '
      openbox --sm-disable >/dev/null 2>&1 &
      for _ in $(seq 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.1
      done
      "$0" "$1"
      status=$?
      kill %1 2>/dev/null
      exit $status' "$DRIVER" "$OUT_DIR/$lang"
done
