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

bash scripts/setup-debian.sh
# The core's folders form a ladder: the folder include graph has no cycle.
python3 tools/core-graph.py
source scripts/dev-config.sh
build_dev
ctest --test-dir "$DEV_BUILD_DIR" --output-on-failure -j2
bash scripts/package.sh
bash scripts/check-package.sh
bash scripts/sanitize.sh
bash scripts/fuzz.sh
bash scripts/test-windows.sh
