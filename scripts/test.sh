#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test on a private display, D-Bus
# session and keyring, in temporary HOME and XDG folders: the real ones are never touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DMERIDOX_WERROR=ON
# -noreset: Xvfb would otherwise start over whenever its last client leaves, and an
# application connecting during that reset cannot open the display.
exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" dbus-run-session -- "$root/scripts/test-session.sh" "$@"
