# Shared by run-demo.sh and test.sh: the dev variant of the client, pointed at the bundled demo
# service on loopback (service, apex and www hosts on one port), with the unit tests.
# Source it from the repository root.
DEV_BUILD_DIR=build/dev
DEV_PORT=39443
DEV_CMAKE_FLAGS=(
  -G Ninja
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DQOR_DEV_BUILD=ON
  -DQOR_SERVICE_HOST=127.0.0.1:${DEV_PORT}
  -DQOR_SERVICE_APEX_HOST=127.0.0.2:${DEV_PORT}
  -DQOR_SERVICE_WWW_HOST=127.0.0.3:${DEV_PORT}
)

build_dev() {
  cmake -S . -B "$DEV_BUILD_DIR" "${DEV_CMAKE_FLAGS[@]}"
  cmake --build "$DEV_BUILD_DIR"
}
