#!/bin/sh
# Draws the program's pictures with ImageMagick: drawn at 16 times their size, then
# scaled down, which gives clean anti-aliased edges. Run it from anywhere; it writes the
# PNGs beside itself. The PNGs are committed, so building never needs ImageMagick.
set -eu
cd "$(dirname "$0")"
CONVERT=${CONVERT:-/usr/bin/convert}

# The cloud on a 256x256 canvas, shifted right by $1 so there is room for motion lines.
cloud() {
    dx=$1
    echo "roundrectangle $((78 + dx)),146 $((240 + dx)),188 21,21" \
         "circle $((110 + dx)),156 $((110 + dx)),128" \
         "circle $((156 + dx)),126 $((156 + dx)),76" \
         "circle $((206 + dx)),150 $((206 + dx)),112"
}

# Motion lines left of the cloud; $1 shifts them (the second frame).
lines() {
    sx=$1
    echo "roundrectangle $((40 + sx)),106 $((76 + sx)),126 10,10" \
         "roundrectangle $((26 + sx)),138 $((74 + sx)),158 10,10" \
         "roundrectangle $((44 + sx)),170 $((78 + sx)),190 10,10"
}

# tray picture: name, fill colour, outline colour, line shift
tray() {
    name=$1 fill=$2 outline=$3 shift=$4
    shape=$(cloud 6)
    strokes=$(lines "$shift")
    "$CONVERT" -size 256x256 xc:none \
        -fill "$outline" -stroke "$outline" -strokewidth 18 -draw "$shape" \
        -stroke none -fill "$fill" -draw "$shape" \
        -fill "$outline" -draw "$strokes" \
        -filter Lanczos -resize 16x16 -depth 8 -define png:color-type=6 -strip "$name.png"
}

tray tray_idle '#5b9bde' '#1f4e8c' 0
tray tray_moving '#5b9bde' '#1f4e8c' -20
tray tray_error '#e0544e' '#8c1f1f' 0
tray tray_warning '#f2b233' '#8a5a00' 0

# Tab dots: 12x12, a bright green dot (running) and a pale one (waiting).
dot() {
    name=$1 fill=$2 outline=$3
    "$CONVERT" -size 192x192 xc:none \
        -fill "$outline" -draw "circle 96,96 96,12" \
        -fill "$fill" -draw "circle 96,96 96,28" \
        -fill 'rgba(255,255,255,0.45)' -draw "ellipse 80,72 30,20 0,360" \
        -filter Lanczos -resize 12x12 -depth 8 -define png:color-type=6 -strip "$name.png"
}
dot tab_running '#2fc84a' '#168a2b'
dot tab_waiting '#b7e8c0' '#7cc58a'

# The application icon: the cloud in white on a blue rounded tile.
app_icon() {
    size=$1
    shape=$(cloud 10)
    strokes=$(lines 0)
    "$CONVERT" -size 256x256 xc:none \
        -fill '#2f6fbf' -draw "roundrectangle 8,8 247,247 48,48" \
        \( -size 256x256 xc:none -fill white -draw "$shape" -draw "$strokes" \
           -resize 78% -background none -gravity center -extent 256x256 \) -composite \
        -filter Lanczos -resize "${size}x${size}" -depth 8 -define png:color-type=6 -strip "meridox_${size}.png"
}
app_icon 48
app_icon 128
app_icon 256
