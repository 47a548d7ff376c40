#!/usr/bin/env bash
# Installs what is needed, builds, and starts the application signed in to a demo account
# of the stand-in service (see scripts/run-demo.sh): its own profile, keyring, service and
# mail sink, all stopped again when the application ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/run-demo.sh" --check-display
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec "$root/scripts/run-demo.sh" "$root/build/meridox" "$@"
