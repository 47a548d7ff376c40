#!/usr/bin/env bash
# A revision of 1,000,000 entries (923,077 files in 76,923 folders) made by the stand-in
# engine, listed side by side in one run:
#   - by the engine itself to /dev/null ("list -r 1 -files"), and
#   - into the real restore dialog (bench_restore_dialog: the run dialog reads the engine,
#     the tree is filled), in a fresh process each time, with its peak resident size;
# then a folder of 100,000 files is listed and expanded in the dialog.
# Runs in a private D-Bus session with a fresh keyring and HOME, under its own Xvfb when
# no display is set; everything lives in one scratch folder removed at the end.
# Usage: bench/restore/million_listing.sh [BUILD_DIR] [ROUNDS]   (default: build 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-${MERIDOX_BUILD_DIR:-$root/build}}" && pwd)
rounds=${2:-3}
engine="$build/resources/tessellor_linux_x64_2.1.3"
dialog="$build/bench/bench_restore_dialog"
[ -x "$engine" ] || { echo "no engine at $engine (build the tessellor_engine target)" >&2; exit 2; }
[ -x "$dialog" ] || { echo "no $dialog (build the bench_restore_dialog target)" >&2; exit 2; }

if [ -z "${LISTING_BENCH_SESSION:-}" ]; then
  if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- env LISTING_BENCH_SESSION=1 bash "$0" "$build" "$rounds"
  fi
  exec dbus-run-session -- env LISTING_BENCH_SESSION=1 bash "$0" "$build" "$rounds"
fi

. "$root/bench/standin/bench_session.sh"

echo "== making the trees"
# 77 top folders of 998 subfolders each: 76,923 folders. Twelve empty files in every
# folder and one at the top: 923,077 files. And one folder of 100,000 files.
/usr/bin/python3 - "$scratch/million" "$scratch/flat" <<'PY'
import os, sys
million, flat = sys.argv[1], sys.argv[2]
def files(folder):
    for f in range(12):
        os.close(os.open(f"{folder}/file_{f:02d}.txt", os.O_CREAT | os.O_WRONLY, 0o644))
os.makedirs(million)
os.close(os.open(f"{million}/top.txt", os.O_CREAT | os.O_WRONLY, 0o644))
for t in range(77):
    top = f"{million}/t{t:02d}"
    os.makedirs(top)
    files(top)
    for s in range(998):
        sub = f"{top}/s{s:03d}"
        os.makedirs(sub)
        files(sub)
os.makedirs(f"{flat}/photos")
for i in range(100000):
    os.close(os.open(f"{flat}/photos/IMG_{i:06d}.jpg", os.O_CREAT | os.O_WRONLY, 0o644))
PY
for tree in million flat; do
  run "$scratch/$tree" -background -log init -storage-name bench -e "bench-$tree" "file://$scratch/store-$tree"
  t0=$(now); run "$scratch/$tree" -background -log backup -stats; t1=$(now)
  echo "backup of $tree: $(elapsed "$t0" "$t1") s"
done
(cd "$scratch/million" && "$engine" -background -log list -r 1 -files) > "$scratch/listing.txt"
echo "listing: $(grep -c ' SNAPSHOT_FILE ' "$scratch/listing.txt") SNAPSHOT_FILE lines, $(grep -o 'Entries: [0-9]*' "$scratch/listing.txt"), $(wc -c < "$scratch/listing.txt") bytes"
rm -f "$scratch/listing.txt"

echo "== side by side, $rounds rounds"
printf '%-6s %-34s %10s %14s\n' round what seconds peak_rss_MiB
for round in $(seq 1 "$rounds"); do
  t0=$(now); (cd "$scratch/million" && "$engine" -background -log list -r 1 -files) > /dev/null; t1=$(now)
  printf '%-6s %-34s %10s\n' "$round" "engine list -r 1 -files >/dev/null" "$(elapsed "$t0" "$t1")"
  MERIDOX_RESOURCE_DIR="$build/resources" "$dialog" "$scratch/million" | sed "s/^/$round      /"
done
echo "== a folder of 100,000 files"
MERIDOX_RESOURCE_DIR="$build/resources" "$dialog" "$scratch/flat" photos
