#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what the desktop finds there:
# the program, its resource folder where the program looks for it (empty: the engine comes
# from outside; only the standin component adds the stand-in), a valid menu entry, the
# AppStream description and the application icon in its sizes.
# Arguments: the build folder, the AppStream id, the icon sizes.
set -euo pipefail
build=$1
app_id=$2
shift 2
icon_sizes=("$@")
prefix=$(mktemp -d /tmp/meridox-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
[ ${#icon_sizes[@]} -ge 3 ] || fail "fewer icon sizes than the three drawn ones: ${icon_sizes[*]}"

cmake --install "$build" --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/meridox" ] || fail "bin/meridox is missing or not executable"

# The resource folder sits at <prefix>/lib/meridox/resources, beside bin/ (see
# platform/resource_path.cpp), and holds nothing of the build's resource folder.
resources="$prefix/lib/meridox/resources"
[ -d "$resources" ] || fail "lib/meridox/resources is missing"
[ -z "$(ls -A "$resources")" ] || fail "lib/meridox/resources holds $(ls -A "$resources")"

# On request, the stand-in engine joins it, still executable.
cmake --install "$build" --prefix "$prefix" --component standin >/dev/null
found=0
for file in "$build"/resources/*; do
    [ -e "$file" ] || continue
    found=1
    name=$(basename "$file")
    [ -e "$resources/$name" ] || fail "resource $name was not installed with the standin component"
    if [ -x "$file" ] && [ ! -x "$resources/$name" ]; then fail "resource $name lost its execute bit"; fi
done
[ "$found" = 1 ] || fail "the build's resource folder is empty"

entry="$prefix/share/applications/meridox.desktop"
[ -f "$entry" ] || fail "share/applications/meridox.desktop is missing"
desktop-file-validate "$entry" || fail "the menu entry does not validate"
grep -qx 'Icon=meridox' "$entry" || fail "the menu entry names another icon"
grep -q '^Exec=meridox\b' "$entry" || fail "the menu entry starts another program"

[ -f "$prefix/share/metainfo/$app_id.metainfo.xml" ] || fail "share/metainfo/$app_id.metainfo.xml is missing"

for size in "${icon_sizes[@]}"; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/meridox.png"
    [ -f "$icon" ] || fail "icon ${size}x${size} is missing"
    dims=$(/usr/bin/python3 -c 'import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
print("%dx%d" % struct.unpack(">II", data[16:24]))' "$icon") || fail "icon ${size}x${size} is not a PNG"
    [ "$dims" = "${size}x${size}" ] || fail "icon ${size}x${size} is $dims"
done
echo "install layout: 1 passed, 0 failed"
