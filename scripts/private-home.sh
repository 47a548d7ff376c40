# Sourced inside a private D-Bus session (and display): a scratch folder, removed on exit,
# holding fresh HOME and XDG folders, and a gnome-keyring of its own, unlocked. Nothing
# run afterwards reaches the real home, keyring or config. $1 names the scratch folder
# (/tmp/$1.XXXXXX); $scratch is set to it.
scratch=$(mktemp -d "/tmp/$1.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{home,config,data,cache,runtime}
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
       XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime"
eval "$(printf 'private\n' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
