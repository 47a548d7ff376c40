#!/usr/bin/env bash
# Start-up time and idle memory of meridox (signed in, five jobs) beside a bare wxWidgets
# frame (bench_bare_frame) and, when installed, Debian's vorta, in one private Xvfb
# display, session bus and gnome-keyring, with fresh homes: the real home, keyring and
# config are never touched.
#
#   bash bench/startup/run.sh [--build DIR] [--runs N] [--output FILE] [--only meridox|bare|vorta] [--no-build]
#
# --build   build folder (default build/); the application is built there first
# --runs    starts per program after the first one (default 5)
# --output  results file (default <build>/bench-startup.txt); pictures of the windows beside it
# --only    measure one program only
# --no-build  use the build folder as it is
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build"
runs=5
output=""
only=()
do_build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(realpath -m "$2"); shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --output) output=$(realpath -m "$2"); shift 2 ;;
    --only) only=(--only "$2"); shift 2 ;;
    --no-build) do_build=0; shift ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done
output=${output:-$build/bench-startup.txt}

if [ -z "${MERIDOX_STARTBENCH_SESSION:-}" ]; then
  if [ "$do_build" = 1 ]; then
    if [ ! -f "$build/CMakeCache.txt" ]; then
      cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    cmake --build "$build" --target meridox tessellor_engine bench_bare_frame -j "$(nproc)"
  fi
  export MERIDOX_STARTBENCH_SESSION=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" dbus-run-session -- \
    bash "$0" --build "$build" --runs "$runs" --output "$output" "${only[@]}" --no-build
fi

# Inside the private display and session bus.
unset MERIDOX_STARTBENCH_SESSION
. "$root/scripts/private-home.sh" meridox-startbench-session
# The accessibility bus runs in any desktop session; started here before measuring, so
# that the first program does not pay for starting it on behalf of the second.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 || true
/usr/bin/python3 "$root/bench/startup/startup_bench.py" --build "$build" --runs "$runs" --output "$output" "${only[@]}"
