#!/bin/sh
# Draws the program's icons into images/ with ImageMagick. Each icon is drawn on a 96x96
# canvas and scaled down, which gives smooth edges at tool-bar size.
set -eu
out="$(dirname "$0")/images"
mkdir -p "$out"

# icon NAME SIZE DRAW-ARGS...
icon() {
    name=$1; size=$2; shift 2
    convert -size 96x96 xc:none "$@" -resize "${size}x${size}" -strip "PNG32:$out/$name.png"
}

ink='#37474f'      # strokes on a light background
inkDark='#e3e8ea'  # strokes on a dark background
blue='#1e88e5'; green='#2e9d4a'; red='#d93025'; amber='#f2a900'; teal='#00897b'


icon New 24 -fill white -stroke "$ink" -strokewidth 5 -draw "path 'M 22,8 L 60,8 L 76,24 L 76,88 L 22,88 Z'" \
    -fill none -draw "path 'M 60,8 L 60,24 L 76,24'" -stroke "$amber" -strokewidth 7 \
    -draw "line 60,62 84,62" -draw "line 72,50 72,74"
icon Folder 24 -fill "$amber" -stroke "$ink" -strokewidth 5 \
    -draw "path 'M 8,22 L 36,22 L 44,30 L 88,30 L 88,82 L 8,82 Z'" -fill '#ffd45c' \
    -draw "path 'M 8,82 L 20,44 L 94,44 L 88,82 Z'"
floppy() {
    icon "$1" 24 -fill "$2" -stroke "$ink" -strokewidth 5 -draw "path 'M 10,10 L 76,10 L 88,22 L 88,88 L 10,88 Z'" \
        -fill white -draw "rectangle 26,10 68,36" -fill "$ink" -stroke none -draw "rectangle 52,16 62,30" \
        -fill white -stroke "$ink" -strokewidth 4 -draw "rectangle 22,54 76,88"
}
floppy Save "$blue"
floppy SaveRed "$red"
icon media-playback-pause 24 -fill "$ink" -stroke none -draw "roundrectangle 20,14 40,82 4,4" \
    -draw "roundrectangle 56,14 76,82 4,4"
icon media-playback-start 24 -fill "$green" -stroke "$ink" -strokewidth 4 -draw "path 'M 24,12 L 82,48 L 24,84 Z'"
plug() { # NAME COLOUR GAP
    icon "$1" 24 -fill none -stroke "$ink" -strokewidth 7 -draw "line 6,48 26,48" -draw "line 70,48 90,48" \
        -fill "$2" -strokewidth 5 -draw "path 'M 26,30 L 42,30 L 42,66 L 26,66 Z'" \
        -draw "path 'M $((54 + $3)),30 L $((70 + $3)),30 L $((70 + $3)),66 L $((54 + $3)),66 Z'" \
        -stroke "$ink" -strokewidth 5 -draw "line 42,40 $((54 + $3)),40" -draw "line 42,56 $((54 + $3)),56"
}
plug connect "$green" 0
icon disconnect 24 -fill none -stroke "$ink" -strokewidth 7 -draw "line 4,48 20,48" -draw "line 76,48 92,48" \
    -fill "$red" -strokewidth 5 -draw "rectangle 20,30 36,66" -draw "rectangle 60,30 76,66" \
    -draw "line 36,40 44,40" -draw "line 36,56 44,56" -stroke "$red" -strokewidth 6 -draw "line 50,20 46,76"
screen() { # NAME then extra draw args
    n=$1; shift
    icon "$n" 24 -fill white -stroke "$ink" -strokewidth 5 -draw "roundrectangle 8,12 88,68 6,6" \
        -fill "$ink" -stroke none -draw "rectangle 40,68 56,80" -draw "roundrectangle 26,80 70,88 3,3" \
        -stroke "$ink" -strokewidth 4 -draw "line 18,26 62,26" -draw "line 18,38 54,38" -draw "line 18,50 66,50" "$@"
}
screen monitor-start -fill "$green" -stroke "$ink" -strokewidth 3 -draw "path 'M 62,40 L 92,58 L 62,76 Z'"
screen monitor-stop -fill "$red" -stroke "$ink" -strokewidth 3 -draw "rectangle 62,44 90,72"
fin() { # NAME SIZE extra
    n=$1; s=$2; shift 2
    icon "$n" "$s" -fill "$teal" -stroke "$ink" -strokewidth 5 -draw "path 'M 14,60 C 14,28 46,10 84,10 C 84,48 66,80 34,80 Z'" \
        -fill none -stroke white -strokewidth 5 -draw "path 'M 30,64 C 40,44 56,32 72,24'" "$@"
}
fin wireshark 48
fin wireshark-start 24 -fill "$green" -stroke "$ink" -strokewidth 3 -draw "path 'M 56,54 L 92,72 L 56,90 Z'"
fin wireshark-stop 24 -fill "$red" -stroke "$ink" -strokewidth 3 -draw "rectangle 58,58 90,90"
lens() { # NAME SIZE INK extra
    n=$1; s=$2; c=$3; shift 3
    icon "$n" "$s" -fill '#cfe8fc' -stroke "$c" -strokewidth 9 -draw "circle 40,40 40,12" \
        -strokewidth 14 -draw "line 62,62 86,86" "$@"
}
lens Find 24 "$ink"
lens FindNext 24 "$ink" -fill "$green" -stroke none -draw "path 'M 60,20 L 88,36 L 60,52 Z'"
lens ZoomIn 24 "$ink" -stroke "$ink" -strokewidth 7 -draw "line 26,40 54,40" -draw "line 40,26 40,54"
lens ZoomOut 24 "$ink" -stroke "$ink" -strokewidth 7 -draw "line 26,40 54,40"
lens Magnifying 16 "$ink"
lens Magnifying-dark 16 "$inkDark" -fill none
tabs() { # NAME INK
    icon "$1" 24 -fill none -stroke "$2" -strokewidth 5 -draw "path 'M 8,86 L 8,34 L 40,34 L 40,20 L 88,20 L 88,86 Z'" \
        -draw "line 40,34 88,34" -draw "line 62,20 62,34" -fill "$2" -stroke none \
        -draw "path 'M 26,60 L 58,60 L 58,50 L 78,64 L 58,78 L 58,68 L 26,68 Z'"
}
tabs SwitchTab "$ink"
tabs SwitchTab-dark "$inkDark"
icon Brush 24 -fill '#8d6e63' -stroke "$ink" -strokewidth 4 -draw "path 'M 86,6 L 92,12 L 52,60 L 42,50 Z'" \
    -fill "$blue" -draw "path 'M 40,52 L 50,62 C 46,78 30,88 6,88 C 14,80 12,58 40,52 Z'"
noscroll() { # NAME INK
    icon "$1" 24 -fill none -stroke "$2" -strokewidth 7 -draw "line 48,10 48,74" -fill "$2" -stroke none \
        -draw "path 'M 26,58 L 70,58 L 48,86 Z'" -stroke "$red" -strokewidth 8 -fill none \
        -draw "circle 48,48 48,8" -draw "line 20,20 76,76"
}
noscroll NoAutoScroll "$ink"
noscroll NoAutoScroll-dark "$inkDark"
snow() { # NAME INK
    icon "$1" 24 -fill none -stroke "$2" -strokewidth 7 -draw "line 48,6 48,90" -draw "line 12,27 84,69" \
        -draw "line 12,69 84,27" -strokewidth 5 \
        -draw "path 'M 38,12 L 48,22 L 58,12'" -draw "path 'M 38,84 L 48,74 L 58,84'" \
        -draw "path 'M 14,40 L 26,34 L 22,20'" -draw "path 'M 82,56 L 70,62 L 74,76'" \
        -draw "path 'M 14,56 L 26,62 L 22,76'" -draw "path 'M 82,40 L 70,34 L 74,20'"
}
snow Snow '#1565c0'
snow Snow-dark '#9fd3ff'
ladder() { # NAME SIZE extra
    n=$1; s=$2; shift 2
    icon "$n" "$s" -fill none -stroke "$ink" -strokewidth 6 -draw "line 18,8 18,88" -draw "line 78,8 78,88" \
        -stroke "$blue" -strokewidth 5 -draw "line 18,28 70,28" -fill "$blue" -stroke none -draw "path 'M 78,28 L 64,20 L 64,36 Z'" \
        -fill none -stroke "$green" -strokewidth 5 -draw "line 26,52 78,52" -fill "$green" -stroke none -draw "path 'M 18,52 L 32,44 L 32,60 Z'" \
        -fill none -stroke "$blue" -strokewidth 5 -draw "line 18,74 70,74" -fill "$blue" -stroke none -draw "path 'M 78,74 L 64,66 L 64,82 Z'" "$@"
}
ladder Info 24
ladder Info-small 16
ladder InfoAll 24 -fill "$amber" -stroke "$ink" -strokewidth 3 -draw "circle 48,48 48,36"
icon Tool 24 -fill '#90a4ae' -stroke "$ink" -strokewidth 4 \
    -draw "path 'M 62,8 C 48,8 40,20 44,34 L 10,68 C 4,74 22,92 28,86 L 62,52 C 76,56 88,48 88,34 L 76,44 L 62,40 L 58,26 L 68,14 Z'"
icon upload 48 -fill '#cfe8fc' -stroke "$ink" -strokewidth 5 -draw "roundrectangle 8,56 88,88 6,6" \
    -fill "$blue" -stroke none -draw "path 'M 48,6 L 74,32 L 58,32 L 58,64 L 38,64 L 38,32 L 22,32 Z'"

# The window icon: a monkey face, as one ICO file with the usual sizes.
brown='#8d5524'; face='#f1c27d'
convert -size 96x96 xc:none -fill "$brown" -stroke "$ink" -strokewidth 3 \
    -draw "circle 16,40 16,26" -draw "circle 80,40 80,26" -draw "circle 48,46 48,8" \
    -fill "$face" -stroke none -draw "circle 16,40 16,32" -draw "circle 80,40 80,32" \
    -draw "ellipse 36,44 14,16 0,360" -draw "ellipse 60,44 14,16 0,360" -draw "ellipse 48,66 28,20 0,360" \
    -fill "$ink" -draw "circle 38,44 38,38" -draw "circle 58,44 58,38" \
    -draw "circle 43,62 43,59" -draw "circle 53,62 53,59" \
    -fill none -stroke "$ink" -strokewidth 3 -draw "arc 36,62 60,78 20,160" \
    -strip -define icon:auto-resize=64,48,32,16 "$out/face-monkey.ico"
