#!/usr/bin/env bash
# Whole-application benchmarks of engine output and idleness (see output_bench.py), in a
# private Xvfb display, session bus and gnome-keyring with fresh homes; the real home,
# keyring and config are never touched.
#
#   bash bench/app/run.sh [--build DIR] [--idle-seconds S] [--lines N] [--runs N] [--skip lines|endless|idle]
#
# The idle measurement takes --idle-seconds (default 300); use a shorter one while
# iterating. Needs the targets meridox and bench_flood_engine built in DIR (default build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build"
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(realpath -m "$2"); shift 2 ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) args+=("$1"); shift ;;
  esac
done

if [ -z "${MERIDOX_APPBENCH_SESSION:-}" ]; then
  export MERIDOX_APPBENCH_SESSION=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" dbus-run-session -- bash "$0" --build "$build" "${args[@]}"
fi

unset MERIDOX_APPBENCH_SESSION
. "$root/scripts/private-home.sh" meridox-appbench-session
/usr/bin/python3 "$root/bench/app/output_bench.py" --build "$build" "${args[@]}"
