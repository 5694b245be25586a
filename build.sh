#!/usr/bin/env bash
# Sets up everything Varnolt needs on Debian 12, builds it, then:
#   ./build.sh run    starts the window
#   ./build.sh test   runs the whole test suite, then again with the sanitizers
#   ./build.sh build  only builds
set -euo pipefail

cd "$(dirname "$0")"
ROOT=$(pwd)
BUILD_DIR=${VARNOLT_BUILD_DIR:-$ROOT/build}
ASAN_BUILD_DIR=${VARNOLT_ASAN_BUILD_DIR:-$ROOT/build-asan}
JOBS=$(nproc 2>/dev/null || echo 2)

PACKAGES=(
  build-essential cmake pkg-config ccache
  qtbase5-dev qtbase5-dev-tools
  libssl-dev openssl zlib1g-dev libsimpleini-dev
  googletest libgtest-dev
  fonts-wqy-microhei
  xvfb xauth
  clang libclang-rt-14-dev
)

install_missing_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return
  fi
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure_and_build() {
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

command=${1:-build}
install_missing_packages

case "$command" in
  build)
    configure_and_build "$BUILD_DIR"
    ;;
  run)
    configure_and_build "$BUILD_DIR"
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      echo "No display found: starting the window on a virtual X server (xvfb-run)."
      exec xvfb-run -a "$BUILD_DIR/app/varnolt"
    fi
    exec "$BUILD_DIR/app/varnolt"
    ;;
  test)
    configure_and_build "$BUILD_DIR"
    (cd "$BUILD_DIR" && ctest --output-on-failure -j "$JOBS")
    # The same suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
    configure_and_build "$ASAN_BUILD_DIR" -DVARNOLT_SANITIZE=ON -DVARNOLT_BUILD_BENCH=OFF
    (cd "$ASAN_BUILD_DIR" && ctest --output-on-failure -j "$JOBS")
    ;;
  *)
    echo "usage: $0 [build|run|test]" >&2
    exit 64
    ;;
esac
