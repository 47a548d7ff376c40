#!/usr/bin/env bash
# Configures and builds the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ (test-sanitized.sh runs them). The first report ends the process, so a
# defect cannot scroll by in a test that passes all the same. -O1 keeps the run fast
# and the stacks readable; assertions stay on. No benchmarks: nothing runs them here.
# Extra arguments go to the CMake configure step.
#
# gcc's flow analysis sees the sanitizers' checks as paths on which libstdc++'s own
# <regex> states are read before they are set, and -Wmaybe-uninitialized reports them;
# the plain build keeps that warning for our code.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MERIDOX_SANITIZED_BUILD_DIR:-$root/build-asan}"
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all -Wno-maybe-uninitialized"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
      -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
      -DMERIDOX_WERROR=ON -DMERIDOX_BENCH=OFF "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
