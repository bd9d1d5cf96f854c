#!/bin/sh
# Makes the skin test pictures with ImageMagick: 7 x 3 blue with a red pixel
# at (2, 1), at every .bmp depth the skin loader reads, and as PNG.
set -e
cd "$(dirname "$0")"
make() { out=$1; shift; convert -size 7x3 xc:blue -fill red -draw 'point 2,1' "$@" "$out"; }
make BMP3:b1.bmp -type Bilevel
make BMP3:b4.bmp -fill lime -draw 'point 6,2' -type Palette
# 21 colours: an 8-bit palette.
convert -size 7x3 xc:blue -channel R -fx 'i/8' -channel G -fx 'j/3' +channel -fill red -draw 'point 2,1' -type Palette -compress none BMP3:b8.bmp
make BMP3:b24.bmp -type TrueColor
make BMP:bf16.bmp -alpha off -define bmp:subtype=RGB565
make BMP:b32.bmp -alpha on
make PNG24:p.png
