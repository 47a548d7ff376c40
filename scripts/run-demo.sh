#!/usr/bin/env bash
# run-demo.sh APP [ARGS...]: runs APP (the built application) signed in to a demo account
# of the stand-in service, without touching the user's own profile or keyring.
# run-demo.sh --check-display: only tells whether there is a display to run it on.
#
# What it starts, all on loopback and all stopped again when APP ends:
#   - the stand-in account service (HTTPS, certificates made for this run),
#   - the SMTP sink that keeps the report e-mails in the demo's mail folder,
#   - a private D-Bus session with its own gnome-keyring, holding the demo's "Login".
# The demo profile lives in $XDG_DATA_HOME/meridox-demo (or ~/.local/share/meridox-demo):
# its own preferences (XDG_CONFIG_HOME), keyring (XDG_DATA_HOME), storage folder and mail.
# Each run gives the demo account a new random password and prints it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
service_dir=$root/standin/service
python=/usr/bin/python3
user=demo

die() {
  echo "run-demo: $*" >&2
  exit 1
}

check_display() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<'EOF'
MERIDOX is a desktop application and needs a display, but there is none here:
neither DISPLAY nor WAYLAND_DISPLAY is set. Start it from a graphical desktop session
(or over "ssh -X"). Nothing was started.
EOF
    exit 1
  fi
}

if [ "${1:-}" = "--check-display" ]; then
  check_display
  exit 0
fi
[ $# -ge 1 ] || die "usage: $0 APP [ARGS...]  or  $0 --check-display"
app=$1
shift
check_display
[ -x "$app" ] || die "the application $app is not built"
for tool in "$python" openssl gnome-keyring-daemon dbus-run-session secret-tool flock; do
  command -v "$tool" >/dev/null || die "$tool is missing; install the packages with scripts/install-deps.sh"
done

demo=${XDG_DATA_HOME:-$HOME/.local/share}/meridox-demo
mkdir -p "$demo"
chmod 700 "$demo"
# One demo at a time: two would share the account, the keyring and the preferences.
exec 9>"$demo/.lock"
flock -n 9 || die "the demo is already running (profile $demo)"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/meridox-demo.XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]+"${pids[@]}"}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]+"${pids[@]}"}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf -- "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Waits until a server wrote its port file; fails early when the server died.
wait_for_port() {
  local file=$1 pid=$2 what=$3 log=$4 deadline=$((SECONDS + 30))
  until [ -s "$file" ]; do
    kill -0 "$pid" 2>/dev/null || die "$what did not start; see $log"
    [ $SECONDS -lt $deadline ] || die "$what did not start within 30 s; see $log"
    sleep 0.05
  done
  cat -- "$file"
}

mkdir -p "$demo/config/meridox" "$demo/data" "$demo/cache" "$demo/storage" "$demo/mail" "$demo/service" \
         "$scratch/runtime"
chmod 700 "$scratch/runtime"
"$service_dir/make-certs.sh" "$scratch/certs"

# Both servers also stop by themselves should this script be killed outright.
"$python" "$service_dir/smtp_sink.py" --dir "$demo/mail" --port 0 --port-file "$scratch/smtp.port" \
  --exit-with-pid $$ </dev/null >>"$demo/smtp-sink.log" 2>&1 &
pids+=($!)
"$python" "$service_dir/meridox_service.py" serve --accounts "$demo/service/accounts.json" \
  --cert "$scratch/certs/server.pem" --key "$scratch/certs/server.key" --port 0 \
  --port-file "$scratch/service.port" --exit-with-pid $$ </dev/null >>"$demo/service.log" 2>&1 &
pids+=($!)
smtp_port=$(wait_for_port "$scratch/smtp.port" "${pids[0]}" "the SMTP sink" "$demo/smtp-sink.log")
service_port=$(wait_for_port "$scratch/service.port" "${pids[1]}" "the account service" "$demo/service.log")

# A fresh password on every run, handed over on standard input and never written down
# except in the demo's keyring.
password=$("$python" -c 'import secrets; print(secrets.token_urlsafe(12))')
printf '%s\n' "$password" | "$python" "$service_dir/meridox_service.py" add-account \
  --accounts "$demo/service/accounts.json" --user "$user" --password-stdin --storage "$demo/storage" \
  --smtp-host 127.0.0.1 --smtp-port "$smtp_port" >/dev/null

# The sign-in name goes into the demo's preferences; every other setting stays.
"$python" - "$demo/config/meridox/preferences" "$user" <<'EOF'
import os, sys, tempfile
path, user = sys.argv[1], sys.argv[2]
try:
    with open(path, encoding="utf-8") as f:
        lines = [l for l in f.read().splitlines() if l.split("=", 1)[0].strip() != "Username"]
except FileNotFoundError:
    lines = []
fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".preferences-")
with os.fdopen(fd, "w", encoding="utf-8") as f:
    f.write("\n".join([f"Username={user}"] + lines) + "\n")
os.replace(tmp, path)
EOF

# The demo keyring outlives the run (the engine keeps the storage password there), so it
# is locked with a password of its own, kept beside it and readable by this user only.
# It guards nothing the demo's service files do not hold already.
unlock_file=$demo/keyring-unlock
if [ ! -s "$unlock_file" ]; then
  if [ -d "$demo/data/keyrings" ]; then
    mv -- "$demo/data/keyrings" "$demo/data/keyrings.unusable-$(date +%Y%m%d-%H%M%S)"
  fi
  (umask 077 && "$python" -c 'import secrets; print(secrets.token_urlsafe(24))' >"$unlock_file")
fi
unlock=$(cat -- "$unlock_file")

cat <<EOF

  MERIDOX demo
    user name:  $user
    password:   $password
    service:    https://127.0.0.1:$service_port/   (log: $demo/service.log)
    storage:    $demo/storage
    e-mails:    $demo/mail   (SMTP 127.0.0.1:$smtp_port)
    profile:    $demo

  Quit MERIDOX from its tray menu to stop the demo and everything it started.

EOF

# Inside the private session: unlock the demo keyring, store the sign-in, start the app.
# The secrets come in on descriptor 3 (a pipe), so they never stand on a command line.
inner='
IFS= read -r unlock <&3
IFS= read -r login <&3
exec 3<&-
eval "$(printf %s "$unlock" | gnome-keyring-daemon --unlock --components=secrets)"
if ! printf %s "$login" | secret-tool store --label="tessellor: Login" service tessellor account Login; then
  echo "run-demo: could not store the sign-in in the demo keyring" >&2
  exit 1
fi
unset unlock login
"$@"
'
status=0
env XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data" XDG_CACHE_HOME="$demo/cache" \
    XDG_RUNTIME_DIR="$scratch/runtime" \
    MERIDOX_SERVICE_URL="https://127.0.0.1:$service_port/" MERIDOX_CA_FILE="$scratch/certs/ca.pem" \
    dbus-run-session -- bash -c "$inner" meridox-demo "$app" "$@" \
    3<<<"$unlock"$'\n'"$password" 9>&- || status=$?
exit "$status"
