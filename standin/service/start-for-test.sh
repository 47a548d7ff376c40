#!/usr/bin/env bash
# start-for-test.sh DIR [-- ADD-ACCOUNT-OPTIONS...]...
#
# For tests in any language: makes certificates in DIR/certs, adds one account per group
# of add-account options (each group starts with "--"), starts the account service in
# the background on a free port and, once it listens, prints one line:
#
#   URL CAFILE PID        e.g. https://127.0.0.1:40123/ /tmp/t/certs/ca.pem 4711
#
# The server keeps running after this script ends; stop it with SIGTERM to PID. It also
# stops by itself when the process that started this script ends. Its log is
# DIR/service.log, its accounts DIR/accounts.json. DIR must not contain white space,
# so that the printed line splits at blanks.
#
#   start-for-test.sh /tmp/t -- --user u1 --password pw1 --storage /tmp/t/s1 --quota 5000 \
#                            -- --user u2 --password pw2 --storage /tmp/t/s2
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3

if [ $# -lt 1 ] || [ -z "$1" ] || [ "$1" = "--" ]; then
  echo "usage: $0 DIR [-- ADD-ACCOUNT-OPTIONS...]..." >&2
  exit 2
fi
case $1 in
  *[[:space:]]*) echo "$0: DIR must not contain white space: $1" >&2; exit 2 ;;
esac
mkdir -p -- "$1"
dir=$(cd -- "$1" && pwd)
shift
owner=$PPID

"$here/make-certs.sh" "$dir/certs"

add_group() {
  [ $# -gt 0 ] || return 0
  "$python" "$here/meridox_service.py" add-account --accounts "$dir/accounts.json" "$@" >/dev/null
}
if [ $# -gt 0 ]; then
  [ "$1" = "--" ] || { echo "$0: account options must follow \"--\"" >&2; exit 2; }
  shift
  group=()
  for arg in "$@"; do
    if [ "$arg" = "--" ]; then
      add_group "${group[@]+"${group[@]}"}"
      group=()
    else
      group+=("$arg")
    fi
  done
  add_group "${group[@]+"${group[@]}"}"
fi

rm -f -- "$dir/service.port"
# Detached from this script's output, so a caller reading our output to its end is not
# kept waiting by the server.
"$python" "$here/meridox_service.py" serve --accounts "$dir/accounts.json" \
  --cert "$dir/certs/server.pem" --key "$dir/certs/server.key" --port 0 \
  --port-file "$dir/service.port" --exit-with-pid "$owner" \
  </dev/null >"$dir/service.log" 2>&1 &
pid=$!

deadline=$((SECONDS + 30))
until [ -s "$dir/service.port" ]; do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "$0: the service ended at start:" >&2
    cat -- "$dir/service.log" >&2
    exit 1
  fi
  if [ $SECONDS -ge $deadline ]; then
    echo "$0: the service did not start listening within 30 s" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
  fi
  sleep 0.05
done
echo "https://127.0.0.1:$(cat -- "$dir/service.port")/ $dir/certs/ca.pem $pid"
