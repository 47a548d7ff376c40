#!/usr/bin/env bash
# Makes the Debian package of the build with cpack, into a temporary folder (the build
# folder is left as it is), and checks what a user would install: the control fields,
# the exact list of files (no stand-in among them), the menu entry and the AppStream
# description as their validators see them, the icons, the binary, and the resource folder
# the binary picks where it lies.
# Arguments: the build folder, the resource folder probe. Environment: PACKAGE_VERSION,
# PACKAGE_APP_ID, PACKAGE_HOMEPAGE, PACKAGE_ICON_SIZES (blank-separated).
set -euo pipefail
build=$(realpath "$1")
probe=$(realpath "$2")
version=${PACKAGE_VERSION:?}
app_id=${PACKAGE_APP_ID:?}
homepage=${PACKAGE_HOMEPAGE:?}
read -r -a icon_sizes <<<"${PACKAGE_ICON_SIZES:?}"
work=$(mktemp -d /tmp/meridox-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
passed=0
ok() { passed=$((passed + 1)); }

# --- making it ----------------------------------------------------------------------
if ! (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cpack failed"
fi
arch=$(dpkg --print-architecture)
deb="$work/out/meridox_${version}_${arch}.deb"
[ -f "$deb" ] || { ls -l "$work/out"; fail "cpack made no meridox_${version}_${arch}.deb"; }
ok

# --- control fields -----------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = meridox ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)', not $arch"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ "$(field Homepage)" = "$homepage" ] || fail "Homepage is '$(field Homepage)', not $homepage"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)' is no 'name <address>'"
depends=$(field Depends)
[ -n "$depends" ] || fail "Depends is empty"
# Computed from the binary's libraries, not written by hand.
for library in libc6 'libwxgtk3\.2' libgtk-3 libsecret-1 'libcurl[34]'; do
    grep -Eq "(^|, )${library}[-a-z0-9.]* " <<<"$depends" || fail "Depends ($depends) names no $library"
done
description=$(field Description)
[ "$(head -n1 <<<"$description")" != "" ] || fail "the description has no summary line"
grep -q '/usr/lib/meridox/resources' <<<"$description" || fail "the description does not say where the engine goes"
ok

# --- the files: exactly these, nothing of the stand-ins -----------------------------
listing=$(dpkg-deb -c "$deb")
if grep -Ei 'tessellor|stand-?in|meridox_service|smtp_sink|\.py$|\.pem$' <<<"$listing"; then
    fail "the package holds stand-in files (above)"
fi
expected=(
    ./usr/bin/meridox
    ./usr/lib/meridox/resources/
    ./usr/share/applications/meridox.desktop
    ./usr/share/meridox/udev/60-meridox-wakealarm.rules
    "./usr/share/metainfo/${app_id}.metainfo.xml"
)
for size in "${icon_sizes[@]}"; do
    expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/meridox.png")
done
# Every entry above with the folders that lead to it.
expected_paths=$(for path in "${expected[@]}"; do
    echo "$path"
    path=${path%/*}
    while [ "$path" != . ]; do
        echo "$path/"
        path=${path%/*}
    done
done | sort -u)
actual_paths=$(awk '{ print $6 }' <<<"$listing" | sort)
if [ "$actual_paths" != "$expected_paths" ]; then
    diff <(echo "$expected_paths") <(echo "$actual_paths") || true
    fail "the package's files differ from the expected ones (< expected, > packaged)"
fi
# Owned by root, readable by all, executable only the program (and the folders).
while read -r mode owner _ _ _ path _; do
    [ "$owner" = root/root ] || fail "$path belongs to $owner"
    case "$path" in
    */) want=drwxr-xr-x ;;
    ./usr/bin/meridox) want=-rwxr-xr-x ;;
    *) want=-rw-r--r-- ;;
    esac
    [ "$mode" = "$want" ] || fail "$path has mode $mode, not $want"
done <<<"$listing"
ok

# --- unpacked ----------------------------------------------------------------------
root="$work/root"
dpkg-deb -x "$deb" "$root"

entry="$root/usr/share/applications/meridox.desktop"
report=$(desktop-file-validate "$entry" 2>&1) || { echo "$report"; fail "desktop-file-validate rejects the menu entry"; }
[ -z "$report" ] || { echo "$report"; fail "desktop-file-validate has remarks on the menu entry"; }
grep -qx 'Exec=meridox %u' "$entry" || fail "the menu entry starts something else than meridox"
grep -qx 'Icon=meridox' "$entry" || fail "the menu entry names another icon"
ok

metainfo="$root/usr/share/metainfo/${app_id}.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log"; fail "appstreamcli validate rejects the metainfo"; }
# Beyond that, only the remark about an id under a domain the validator does not know
# (the default "example" one) is accepted.
appstreamcli validate --no-net --strict --override=cid-maybe-not-rdns=pedantic "$metainfo" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log"; fail "appstreamcli validate --strict has remarks on the metainfo"; }
/usr/bin/python3 - "$metainfo" "$app_id" "$version" "$homepage" "$root" <<'EOF' || fail "the metainfo does not describe the package"
import os, sys
import xml.etree.ElementTree as ET
path, app_id, version, homepage, root = sys.argv[1:]
c = ET.parse(path).getroot()
def one(xpath):
    found = c.findall(xpath)
    assert len(found) == 1, f"{xpath}: {len(found)} elements"
    return found[0]
assert c.get("type") == "desktop-application", c.get("type")
assert one("id").text == app_id, one("id").text
assert one("name").text == "MERIDOX"
assert one("summary").text.strip()
assert one("description").findall("p")
launchable = one("launchable[@type='desktop-id']").text
assert os.path.isfile(f"{root}/usr/share/applications/{launchable}"), f"no {launchable}"
binary = one("provides/binary").text
assert os.access(f"{root}/usr/bin/{binary}", os.X_OK), f"no usr/bin/{binary}"
assert one("url[@type='homepage']").text == homepage
assert one("content_rating").get("type", "").startswith("oars-")
assert [r.get("version") for r in c.findall("releases/release")][0] == version
EOF
ok

# The wake-up alarm's udev rule comes along but is not active: nothing in a folder udev
# reads, and the one rule sets the alarm's group and mode, nothing else.
if grep -E '(lib|etc|run)/udev/rules\.d' <<<"$listing"; then fail "the package puts a udev rule where udev reads it (above)"; fi
rule="$root/usr/share/meridox/udev/60-meridox-wakealarm.rules"
rules=$(grep -v '^#' "$rule" | grep -v '^$')
[ "$(wc -l <<<"$rules")" = 1 ] || fail "the udev rule file holds more than one rule: $rules"
grep -q 'SUBSYSTEM=="rtc"' <<<"$rules" && grep -q 'chgrp users /sys%p/wakealarm' <<<"$rules" &&
    grep -q 'chmod g+w /sys%p/wakealarm' <<<"$rules" || fail "the udev rule is not the wake alarm's: $rules"
ok

for size in "${icon_sizes[@]}"; do
    icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/meridox.png"
    info=$(file -b "$icon")
    [[ "$info" == "PNG image data, $size x $size,"* ]] || fail "icon ${size}x${size} is: $info"
done
ok

binary="$root/usr/bin/meridox"
info=$(file -b "$binary")
[[ "$info" == ELF* && "$info" == *", stripped"* ]] || fail "the program is not a stripped ELF file: $info"
if readelf -d "$binary" | grep -E 'R(UN)?PATH'; then fail "the program carries a library path (above)"; fi
if ldd "$binary" | grep 'not found'; then fail "the program misses libraries (above)"; fi
grep -qaF "MERIDOX $version" "$binary" || fail "the program does not call itself MERIDOX $version"
ok

# The program's own rule, from the place of the unpacked binary: no resources/ beside it,
# so <prefix>/lib/meridox/resources, shipped empty for the engine; $MERIDOX_RESOURCE_DIR
# still wins.
cp "$probe" "$root/usr/bin/resource_folder_probe"
found=$(env -u MERIDOX_RESOURCE_DIR "$root/usr/bin/resource_folder_probe")
[ "$found" = "$(realpath "$root/usr/lib/meridox/resources")" ] || fail "the program would look for its resources in $found"
[ -d "$found" ] && [ -z "$(ls -A "$found")" ] || fail "the resource folder is missing or not empty"
found=$(MERIDOX_RESOURCE_DIR=/opt/engine "$root/usr/bin/resource_folder_probe")
[ "$found" = /opt/engine ] || fail "\$MERIDOX_RESOURCE_DIR is not followed: $found"
ok

echo "package: $passed passed, 0 failed ($(basename "$deb"))"
