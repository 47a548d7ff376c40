#!/usr/bin/env bash
# Throughput of the stand-in engine, next to tar | sha256sum on the same tree:
#   - backup and restore of a 1 GiB tree of mixed files (large, medium and small files)
#   - "list -r N -files" of a revision with one million entries
# Runs in a private D-Bus session with a fresh keyring and HOME; everything it creates
# lives in one scratch folder that is removed at the end. Not part of ctest (minutes).
# Usage: bench/standin/engine_throughput.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${MERIDOX_BUILD_DIR:-$root/build}}
engine="$build/resources/tessellor_linux_x64_2.1.3"
[ -x "$engine" ] || { echo "no engine at $engine (build the tessellor_engine target)" >&2; exit 2; }

if [ -z "${ENGINE_BENCH_SESSION:-}" ]; then
  exec dbus-run-session -- env ENGINE_BENCH_SESSION=1 bash "$0" "$build"
fi

. "$root/bench/standin/bench_session.sh"
rate() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f MiB/s (%.2f s)", b / 1048576 / s, s }'; }

echo "== generating a 1 GiB tree of mixed files"
/usr/bin/python3 - "$scratch/tree" <<'PY'
import os, sys
root = sys.argv[1]
def write(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, 1 << 20)
            f.write(os.urandom(n))
            left -= n
for i in range(4):                       # 512 MiB in large files
    write(f"{root}/large/file{i}.bin", 128 << 20)
for i in range(64):                      # 256 MiB in medium files
    write(f"{root}/medium/d{i % 8}/file{i}.bin", 4 << 20)
for i in range(16384):                   # 256 MiB in small files
    write(f"{root}/small/d{i // 256}/file{i}.dat", 16 << 10)
PY
bytes=$(du -sb "$scratch/tree" | cut -f1)
echo "tree: $(find "$scratch/tree" -type f | wc -l) files, $bytes bytes"
cat "$scratch/tree"/large/*.bin > /dev/null  # same warm cache for every contender

t0=$(now); tar cf - -C "$scratch" tree | sha256sum > /dev/null; t1=$(now)
echo "tar cf - | sha256sum:            $(rate "$bytes" "$(elapsed "$t0" "$t1")")"

run "$scratch/tree" -background -log init -storage-name bench -e bench-tree "file://$scratch/store"
for threads in 1 2; do
  t0=$(now); run "$scratch/tree" -background -log backup -stats -threads "$threads"; t1=$(now)
  echo "backup, -threads $threads, new storage: $(rate "$bytes" "$(elapsed "$t0" "$t1")")"
  grep -o 'All chunks.*' "$scratch/last.log" | sed 's/^/    /'
  if [ "$threads" = 1 ]; then
    # The next run starts from an empty storage again.
    rm -rf "$scratch/store"; run "$scratch/tree" -background -log init -storage-name bench -e bench-tree "file://$scratch/store"
  fi
done
t0=$(now); run "$scratch/tree" -background -log backup -stats; t1=$(now)
echo "backup of the unchanged tree:    $(elapsed "$t0" "$t1") s"
echo "storage: $(du -sb "$scratch/store" | cut -f1) bytes"

revision=$(cd "$scratch/tree" && "$engine" -background -log list | grep -c SNAPSHOT_INFO)
for threads in 1 2; do
  rm -rf "$scratch/restore"; mkdir -p "$scratch/restore/.tessellor"
  cp "$scratch/tree/.tessellor/preferences" "$scratch/restore/.tessellor/"
  sync
  t0=$(now); run "$scratch/restore" -background -log restore -stats -r "$revision" -overwrite -threads "$threads" --; t1=$(now)
  echo "restore, -threads $threads:               $(rate "$bytes" "$(elapsed "$t0" "$t1")")"
done
diff -r -q -x .tessellor "$scratch/tree" "$scratch/restore" && echo "restored tree is identical"
t0=$(now); tar cf - -C "$scratch" restore | sha256sum > /dev/null; t1=$(now)
echo "tar cf - | sha256sum (restored): $(rate "$bytes" "$(elapsed "$t0" "$t1")")"
rm -rf "$scratch/tree" "$scratch/restore" "$scratch/store"

echo "== rate limits (64 MiB at 8192 KB/s should take about 8 s each way)"
mkdir -p "$scratch/limited"
head -c $((64 << 20)) /dev/urandom > "$scratch/limited/file.bin"
run "$scratch/limited" -background -log init -storage-name bench -e bench-limited "file://$scratch/store-limited"
t0=$(now); run "$scratch/limited" -background -log backup -stats -threads 2 -limit-rate 8192; t1=$(now)
echo "backup -limit-rate 8192:         $(elapsed "$t0" "$t1") s"
mkdir -p "$scratch/limited-restore/.tessellor"
cp "$scratch/limited/.tessellor/preferences" "$scratch/limited-restore/.tessellor/"
t0=$(now); run "$scratch/limited-restore" -background -log restore -r 1 -overwrite -threads 2 -limit-rate 8192 --; t1=$(now)
echo "restore -limit-rate 8192:        $(elapsed "$t0" "$t1") s"
rm -rf "$scratch/limited" "$scratch/limited-restore" "$scratch/store-limited"

echo "== one million entries"
/usr/bin/python3 - "$scratch/million" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(1000):
    folder = f"{root}/dir{d:04d}"
    os.makedirs(folder)
    for f in range(999):
        os.close(os.open(f"{folder}/entry{f:04d}.txt", os.O_CREAT | os.O_WRONLY, 0o644))
PY
run "$scratch/million" -background -log init -storage-name bench -e bench-million "file://$scratch/store-million"
t0=$(now); run "$scratch/million" -background -log backup -stats; t1=$(now)
echo "backup of 1,000,000 entries:     $(elapsed "$t0" "$t1") s"
t0=$(now)
(cd "$scratch/million" && "$engine" -background -log list -r 1 -files) > "$scratch/listing.txt"
t1=$(now)
echo "list -r 1 -files:                $(elapsed "$t0" "$t1") s, $(grep -c ' SNAPSHOT_FILE ' "$scratch/listing.txt") SNAPSHOT_FILE lines, $(grep -o 'Entries: [0-9]*' "$scratch/listing.txt")"
t0=$(now); (cd "$scratch/million" && "$engine" -background -log list -r 1 -files) > /dev/null; t1=$(now)
echo "list -r 1 -files (to /dev/null): $(elapsed "$t0" "$t1") s"
t0=$(now); tar cf - -C "$scratch" million | sha256sum > /dev/null; t1=$(now)
echo "tar cf - | sha256sum (1M):       $(elapsed "$t0" "$t1") s"
