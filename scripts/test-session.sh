#!/usr/bin/env bash
# Inside a private D-Bus session and display: fresh home folders, an unlocked keyring,
# then ctest. Arguments go to ctest (for example -R engine); $MERIDOX_BUILD_DIR picks
# another build folder than build/. When $MERIDOX_SANITIZED_BUILD_DIR names the folder of
# build-sanitized.sh (test.sh sets it), test-sanitized.sh runs its tests afterwards in
# the same session, with the same arguments, whether the plain suite passed or not.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/private-home.sh" meridox-test
status=0
(cd "${MERIDOX_BUILD_DIR:-$root/build}" && ctest --output-on-failure --timeout 900 "$@") || status=$?
if [ -n "${MERIDOX_SANITIZED_BUILD_DIR:-}" ]; then
  echo "== The unit tests with AddressSanitizer and UndefinedBehaviorSanitizer"
  "$root/scripts/test-sanitized.sh" "$@" || status=$?
fi
exit "$status"
