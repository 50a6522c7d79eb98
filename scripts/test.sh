#!/usr/bin/env bash
# Installs what is missing, builds the dev variant and runs every test: unit, integration and
# end-to-end (the end-to-end tests make their own Xvfb session and need no display); then builds
# the release variant's Debian package and checks it; then the core's tests again under the
# sanitizers, the fuzz targets for a bounded time, and the cross-built core and Windows layer
# under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
# Compiler caches hit across checkouts: paths are hashed relative to the checkout.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

# Each phase prints how long it took, so a slow machine shows where its time goes.
phase() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "== phase '$name' took $((SECONDS - start)) s" >&2
}

phase setup bash scripts/setup-debian.sh
# The core's folders form a ladder: the folder include graph has no cycle.
phase core-graph python3 tools/core-graph.py
source scripts/dev-config.sh
phase build build_dev
phase tests ctest --test-dir "$DEV_BUILD_DIR" --output-on-failure -j2
phase package bash scripts/package.sh
phase package-checks bash scripts/check-package.sh
phase sanitizers bash scripts/sanitize.sh
phase fuzz bash scripts/fuzz.sh
phase windows bash scripts/test-windows.sh
