#!/usr/bin/env bash
# Builds the release variant of the client (the service's own hosts, the system's CA store only)
# in build/release and makes its Debian package there with CPack. Installs what is missing
# first. Prints the package's path; scripts/check-package.sh checks it.
set -euo pipefail
cd "$(dirname "$0")/.."
# Compiler caches hit across checkouts: paths are hashed relative to the checkout.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

bash scripts/setup-debian.sh

RELEASE_BUILD_DIR=build/release
# Debian's flags for a package: -O2 -g (stripped from the packaged copy), stack protector,
# fortified calls, full RELRO with immediate binding, control-flow protection.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
# The package's changelog and metadata are dated by the last commit.
if epoch=$(git log -1 --format=%ct 2>/dev/null); then
  export SOURCE_DATE_EPOCH=$epoch
fi
# The service hosts are dropped from the cache so that they take their defaults, the real ones.
cmake -S . -B "$RELEASE_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE=-DNDEBUG -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -UQOR_SERVICE_HOST -UQOR_SERVICE_APEX_HOST -UQOR_SERVICE_WWW_HOST \
  -DQOR_DEV_BUILD=OFF -DQOR_BUILD_TESTS=OFF -DQOR_PACKAGE=ON
cmake --build "$RELEASE_BUILD_DIR" --target qor-club-desktop package_files

log=$(cd "$RELEASE_BUILD_DIR" && cpack -G DEB)
deb=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$log")
if [ -z "$deb" ]; then
  echo "$log" >&2
  echo "package: cpack made no package" >&2
  exit 1
fi
echo "package: $deb"
