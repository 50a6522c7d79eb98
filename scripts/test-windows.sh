#!/usr/bin/env bash
# Cross-builds the portable core and the Windows layer with MinGW-w64 and runs their tests under
# wine, in a wine prefix of its own inside the build folder. Called by test.sh after the Linux
# tests; needs the packages of setup-debian.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

WIN_BUILD_DIR=build/win
export WINEPREFIX="$PWD/$WIN_BUILD_DIR/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

cmake -S . -B "$WIN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DQOR_BUILD_TESTS=ON
cmake --build "$WIN_BUILD_DIR"

# A persistent wineserver and a booted prefix before CTest: otherwise the first wine process
# boots the prefix itself, and the helpers it leaves behind keep CTest's output pipe open, so
# test discovery never ends.
mkdir -p "$WINEPREFIX"
stop_wine() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1

ctest --test-dir "$WIN_BUILD_DIR" --output-on-failure -j2
