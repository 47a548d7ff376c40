# Sourced by the stand-in engine's benchmarks once they run inside their private D-Bus
# session: a scratch folder (removed on exit) with fresh HOME and XDG folders, an
# unlocked keyring there holding the storage password "bench_password" that the
# benchmarks' init commands name, and the helpers they share. Needs $engine set.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/engine-bench.XXXXXX")
trap 'chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{home,config,data,runtime}
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime"
eval "$(printf 'bench\n' | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
head -c 24 /dev/urandom | base64 | tr -d '\n' | secret-tool store --label="tessellor: bench" service tessellor account bench_password

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
run() {  # run DIR ARGS...: the engine in DIR; its output goes to $scratch/last.log
  local dir=$1; shift
  (cd "$dir" && "$engine" "$@") > "$scratch/last.log" 2>&1 || { echo "engine failed: $*" >&2; tail -5 "$scratch/last.log" >&2; exit 1; }
}
