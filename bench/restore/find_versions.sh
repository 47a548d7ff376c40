#!/usr/bin/env bash
# "Find in all revisions" over 50 revisions of 100,000 entries each, made by the stand-in
# engine (each revision changes 500 files), then bench_find_versions: the first search,
# a second one in the same dialog and one of a dialog opened later (from the cache file).
# Runs in a private D-Bus session with a keyring, HOME and cache folder of its own;
# everything lives in one scratch folder that is removed at the end, or, when
# $FIND_BENCH_DIR names one, kept there and used again by the next run (making the
# revisions takes about ten minutes). Not part of ctest.
# Usage: bench/restore/find_versions.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-${MERIDOX_BUILD_DIR:-$root/build}}" && pwd)
engine="$build/resources/tessellor_linux_x64_2.1.3"
[ -x "$engine" ] || { echo "no engine at $engine (build the tessellor_engine target)" >&2; exit 2; }
[ -x "$build/bench/bench_find_versions" ] || { echo "build the bench_find_versions target first" >&2; exit 2; }

if [ -z "${FIND_BENCH_SESSION:-}" ]; then
  exec dbus-run-session -- env FIND_BENCH_SESSION=1 bash "$0" "$build"
fi

if [ -n "${FIND_BENCH_DIR:-}" ]; then
  scratch=$FIND_BENCH_DIR
  mkdir -p "$scratch"
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/find-bench.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
fi
mkdir -p "$scratch"/{home,config,data,cache,runtime}
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
       XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" MERIDOX_RESOURCE_DIR="$build/resources"
eval "$(printf 'bench\n' | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
# The keyring lives in the scratch folder, so a kept storage opens again next time.
secret-tool lookup service tessellor account bench_password > /dev/null ||
  head -c 24 /dev/urandom | base64 | tr -d '\n' | secret-tool store --label="tessellor: bench" service tessellor account bench_password

revisions=${FIND_BENCH_REVISIONS:-50}
entries=${FIND_BENCH_ENTRIES:-100000}
tree="$scratch/tree"
echo "== $revisions revisions of $entries entries"
if [ ! -f "$scratch/made" ]; then
  rm -rf "$tree" "$scratch/store"
  /usr/bin/python3 - "$tree" "$entries" <<'PY'
import os, sys
root, entries = sys.argv[1], int(sys.argv[2])
folders = entries // 100
for d in range(folders):
    folder = f"{root}/dir{d:04d}"
    os.makedirs(folder)
    for f in range(99):  # with its folder's own entry, 100 entries a folder
        with open(f"{folder}/file{f:02d}.txt", "w") as out:
            out.write(f"{d} {f}\n")
PY
  (cd "$tree" && "$engine" -background -log init -storage-name bench -e bench-find "file://$scratch/store") > /dev/null
  start=$SECONDS
  for revision in $(seq 1 "$revisions"); do
    /usr/bin/python3 - "$tree" "$entries" "$revision" <<'PY'
import os, random, sys
root, entries, revision = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(revision)
for _ in range(500):
    d, f = random.randrange(entries // 100), random.randrange(99)
    with open(f"{root}/dir{d:04d}/file{f:02d}.txt", "a") as out:
        out.write(f"changed in revision {revision}\n")
PY
    (cd "$tree" && "$engine" -background -log backup -stats) > "$scratch/last.log" 2>&1 ||
      { tail -5 "$scratch/last.log" >&2; exit 1; }
  done
  echo "made in $((SECONDS - start)) s"
  touch "$scratch/made"
fi
"$build/bench/bench_find_versions" "$tree" "${FIND_BENCH_PATTERN:-file42.txt}"
"$build/bench/bench_find_versions" "$tree" "dir0042/*"
