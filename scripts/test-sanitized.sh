#!/usr/bin/env bash
# Runs the unit tests of the sanitized build (build-sanitized.sh) with ctest. Meant to run
# inside the private session of test-session.sh, which calls it after the plain suite;
# arguments go to ctest.
#
# Left out here: the whole-application tests (e2e_*), which drive the program through
# the accessibility tree with time limits made for a plain build, and the build checks
# (layering_*, install_layout), which run no code of ours. Everything else runs, the
# window tests under the session's display included, and so does every stand-in engine
# the tests start, itself built with the sanitizers.
#
# Leaks are looked for in every test, window tests too. The toolkit keeps some memory
# for the life of the process on purpose (type registrations, theme and font caches);
# tests/sanitizers/lsan.supp names those places, and only by frames inside the
# libraries, never by a frame of ours, so a leak of our code still shows.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MERIDOX_SANITIZED_BUILD_DIR:-$root/build-asan}"
suppressions="$root/tests/sanitizers"

export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Stacks with file and line, when LLVM's symbolizer is there.
for symbolizer in /usr/bin/llvm-symbolizer /usr/lib/llvm-14/bin/llvm-symbolizer; do
  if [ -x "$symbolizer" ]; then
    export ASAN_SYMBOLIZER_PATH="$symbolizer"
    break
  fi
done

cd "$build"
# Sanitized code runs a few times slower, hence the longer limit per test.
ctest --output-on-failure --timeout 1800 -E '^(e2e_|layering_|install_layout$)' "$@"
