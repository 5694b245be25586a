#!/usr/bin/env bash
# Sets up everything Varnolt needs on Debian 12, builds it, then:
#   ./build.sh run      starts the window (on a virtual screen when there is no display)
#   ./build.sh test     runs the whole test suite, then again with the sanitizers
#   ./build.sh package  makes the Debian package varnolt_VERSION_ARCH.deb here
#   ./build.sh build    only builds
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
  xvfb xauth imagemagick x11-utils openbox
  qttools5-dev qttools5-dev-tools
  ninja-build
  dpkg-dev file lintian desktop-file-utils appstream
  scdoc time
  libp11-kit-dev softhsm2 p11-kit p11-kit-modules
  libtomlplusplus-dev
  bindfs fuse3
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
  # A build folder keeps the generator it was first made with.
  local generator=()
  if [ ! -f "$dir/CMakeCache.txt" ]; then generator=(-G Ninja); fi
  cmake -S "$ROOT" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

# No display: the window on a virtual X screen, a picture of it in
# screenshots/, and the window kept running until Ctrl-C.
run_on_virtual_screen() {
  local shot="$ROOT/screenshots/first-run.png"
  local version
  version=$(sed -n 's/^project(varnolt VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
  mkdir -p "$ROOT/screenshots"
  rm -f "$shot"
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): starting the window on a virtual X screen (xvfb-run)."
  xvfb-run -a -s "-screen 0 1024x800x24" bash -c '
    "$1" & window=$!
    trap "kill $window 2>/dev/null" EXIT
    # The window by its title once it exists, pictured a moment later when
    # it has been painted.
    for _ in $(seq 60); do
      kill -0 "$window" 2>/dev/null || exit 1
      id=$(xwininfo -root -tree | grep -F "\"$2\":" | awk "{ print \$1; exit }")
      if [ -n "$id" ]; then
        sleep 1
        import -window "$id" "$3"
        echo "Screenshot of the window: $3"
        break
      fi
      sleep 0.5
    done
    [ -f "$3" ] || echo "No screenshot: no window titled \"$2\" appeared."
    echo "The window keeps running on the virtual screen; press Ctrl-C to stop it."
    wait "$window"' run-window "$BUILD_DIR/app/varnolt" "Varnolt TK520 V$version" "$shot"
}

# The tests write, sync and rename thousands of small files; on a disk the
# syncs are most of a run's time. As root each pass runs in a private mount
# namespace whose temporary folder is a memory file system: the same calls,
# without the wait, and nothing mounted outside the run. Elsewhere the tests
# use the usual temporary folder. Each test waits part of its time on the
# programs and files it makes, so twice as many tests as cores run at once.
run_tests() {
  local dir=$1 jobs=$((JOBS * 2))
  if [ "$(id -u)" -ne 0 ] || ! unshare --mount --propagation private true 2>/dev/null; then
    (cd "$dir" && ctest --output-on-failure -j "$jobs")
    return
  fi
  local scratch status=0
  scratch=$(mktemp -d /tmp/varnolt-tests-XXXXXX)
  unshare --mount --propagation private bash -c '
    if mount -t tmpfs -o size=50%,mode=1777 varnolt-tests "$1"; then export TMPDIR=$1; fi
    cd "$2" && exec ctest --output-on-failure -j "$3"' run-tests "$scratch" "$dir" "$jobs" || status=$?
  rmdir "$scratch"
  return "$status"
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
      run_on_virtual_screen
      exit
    fi
    exec "$BUILD_DIR/app/varnolt"
    ;;
  test)
    configure_and_build "$BUILD_DIR"
    run_tests "$BUILD_DIR"
    # The same suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
    configure_and_build "$ASAN_BUILD_DIR" -DVARNOLT_SANITIZE=ON -DVARNOLT_BUILD_BENCH=OFF
    run_tests "$ASAN_BUILD_DIR"
    ;;
  package)
    configure_and_build "$BUILD_DIR"
    rm -f "$BUILD_DIR"/package/varnolt_*.deb
    (cd "$BUILD_DIR" && cpack -G DEB -B "$BUILD_DIR/package" >/dev/null)
    deb=$(ls "$BUILD_DIR"/package/varnolt_*.deb)
    cp "$deb" "$ROOT/"
    echo "Debian package: $ROOT/$(basename "$deb")"
    echo "Install it with: apt install ./$(basename "$deb")"
    ;;
  *)
    echo "usage: $0 [build|run|test|package]" >&2
    exit 64
    ;;
esac
