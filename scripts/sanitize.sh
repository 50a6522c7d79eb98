#!/usr/bin/env bash
# Builds the core with its unit and integration tests, and the client for its quit test, under
# AddressSanitizer and UndefinedBehaviorSanitizer, in a build directory of its own, and runs them.
# Any finding fails its test and so the run.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/dev-config.sh
SANITIZE_BUILD_DIR=build/asan
# Unoptimised: the Beast sources compile in about half the time of -O1, and the tests spend their
# time waiting on sockets. Line tables are enough for the reports' stacks.
cmake -S . -B "$SANITIZE_BUILD_DIR" "${DEV_CMAKE_FLAGS[@]}" -DCMAKE_BUILD_TYPE=Sanitize \
  -DCMAKE_CXX_FLAGS_SANITIZE="-O0 -g1" -DCMAKE_C_FLAGS_SANITIZE="-O0 -g1" \
  -DQOR_SANITIZE=ON
cmake --build "$SANITIZE_BUILD_DIR"

export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1
# The tests that measure reconnect waits and memory growth run in the plain build: under the
# sanitizers' allocator and without optimisation their figures mean nothing.
ctest --test-dir "$SANITIZE_BUILD_DIR" --output-on-failure -j2 \
  -E 'Faults/LiveFaultTest|MemoryDoesNotGrowWithTheInstaller'
