#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang into build-fuzz/ and runs each one for
# a bounded time, starting from its seeds in fuzz/corpus/<harness>/. The fuzzers work on a
# copy of the seeds in a temporary folder, so the repository never gets new files; an
# input that makes a harness fail is kept in build-fuzz/findings/<harness>/ and its report
# is printed.
#
#   scripts/fuzz.sh                          every harness, 60 seconds each
#   MERIDOX_FUZZ_SECONDS=3600 scripts/fuzz.sh restore_listing_fuzzer
#
# Arguments name the harnesses to run (all when none). $MERIDOX_FUZZ_SECONDS sets each
# one's time; 0 only runs the seeds once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MERIDOX_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${MERIDOX_FUZZ_SECONDS:-60}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
      -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
      -DMERIDOX_FUZZ=ON -DMERIDOX_TESTS=OFF -DMERIDOX_BENCH=OFF -DMERIDOX_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target meridox_fuzzers

if [ $# -gt 0 ]; then
  harnesses=("$@")
else
  harnesses=()
  for folder in "$root"/fuzz/corpus/*/; do
    harnesses+=("$(basename "$folder")")
  done
fi

scratch=$(mktemp -d /tmp/meridox-fuzz.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# The harnesses' own scratch files go there too.
export TMPDIR="$scratch"
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

failed=()
for harness in "${harnesses[@]}"; do
  program="$build/fuzz/$harness"
  [ -x "$program" ] || { echo "fuzz: no harness $harness" >&2; exit 2; }
  corpus="$scratch/corpus/$harness"
  findings="$build/findings/$harness"
  mkdir -p "$corpus" "$findings"
  cp -r "$root/fuzz/corpus/$harness/." "$corpus/"
  log="$scratch/$harness.log"
  if [ "$seconds" -gt 0 ]; then
    run=(-max_total_time="$seconds")
  else
    run=(-runs=0)
  fi
  # Up to 25 seconds for one input: far beyond what any reader needs for a few KB.
  if "$program" "${run[@]}" -timeout=25 -rss_limit_mb=2048 -use_value_profile=1 -print_final_stats=1 \
       -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $harness passed (${runs:-?} inputs in ${seconds} s, corpus $(ls "$corpus" | wc -l) files)"
  else
    echo "fuzz: $harness FAILED; its input is in $findings/" >&2
    tail -n 60 "$log" >&2
    failed+=("$harness")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: all ${#harnesses[@]} harnesses passed"
