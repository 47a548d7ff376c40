#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test on a private display, D-Bus
# session and keyring, in temporary HOME and XDG folders: the real ones are never touched.
# Then, in the same session, the unit tests once more as built with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), and last the fuzz harnesses for a bounded time
# each (build-fuzz/, $MERIDOX_FUZZ_SECONDS, 60 by default). Arguments go to ctest, for
# both test runs. The fuzzers run even when a test failed; the exit status says whether
# all passed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export MERIDOX_SANITIZED_BUILD_DIR="${MERIDOX_SANITIZED_BUILD_DIR:-$root/build-asan}"

stage() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  if "$@"; then
    echo "== $name: passed in $((SECONDS - start)) s"
  else
    echo "== $name: FAILED after $((SECONDS - start)) s"
    return 1
  fi
}

stage "Packages" "$root/scripts/install-deps.sh"
stage "Build" "$root/scripts/build.sh" -DMERIDOX_WERROR=ON
stage "Sanitized build" "$root/scripts/build-sanitized.sh"

status=0
# -noreset: Xvfb would otherwise start over whenever its last client leaves, and an
# application connecting during that reset cannot open the display.
stage "Tests" xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  dbus-run-session -- "$root/scripts/test-session.sh" "$@" || status=1
stage "Fuzzing" "$root/scripts/fuzz.sh" || status=1
echo "== All stages took $SECONDS s"
exit "$status"
