#!/usr/bin/env bash
# Remakes the picture fixtures of the PNG and JPEG loader tests with
# ImageMagick: PNGs of every colour type and depth, with and without tRNS,
# gAMA and Adam7, and JPEGs grey, colour, progressive, truncated and CMYK.
# The loaders' tests decode the same files with PIL and djpeg.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# 13 x 7 so that 24-bit rows need padding; a gradient with a magenta spot
# and a few transparent pixels.
convert -size 13x7 gradient:'#2050f0-#f0a010' -fill magenta -draw 'point 3,2 point 9,5' "$tmp/rgb.png"
convert "$tmp/rgb.png" \( -size 13x7 xc:white -fill black -draw 'point 1,1 point 5,3' \) \
  -alpha off -compose CopyOpacity -composite "$tmp/rgba.png"
convert -size 13x7 gradient:'#101010-#f0f0f0' -colorspace Gray "$tmp/grey.png"

png() { convert "$@"; }
# Grey without and with tRNS, at every depth.
for d in 1 2 4 8 16; do
  png "$tmp/grey.png" -define png:color-type=0 -define png:bit-depth=$d png:grey$d.png
done
png "$tmp/grey.png" -define png:color-type=0 -define png:bit-depth=8 -transparent '#101010' png:grey8-trns.png
png "$tmp/grey.png" -define png:color-type=0 -define png:bit-depth=16 -transparent '#101010' png:grey16-trns.png
png "$tmp/grey.png" -depth 2 -define png:color-type=0 -define png:bit-depth=2 -transparent black png:grey2-trns.png
# RGB, RGBA and grey + alpha at 8 and 16 bits.
png "$tmp/rgb.png" -define png:color-type=2 -define png:bit-depth=8 png:rgb8.png
png "$tmp/rgb.png" -define png:color-type=2 -define png:bit-depth=8 -transparent magenta png:rgb8-trns.png
png "$tmp/rgb.png" -define png:color-type=2 -define png:bit-depth=16 png:rgb16.png
png "$tmp/rgb.png" -define png:color-type=2 -define png:bit-depth=16 -transparent magenta png:rgb16-trns.png
png "$tmp/rgba.png" -define png:color-type=6 -define png:bit-depth=8 png:rgba8.png
png "$tmp/rgba.png" -define png:color-type=6 -define png:bit-depth=16 png:rgba16.png
png "$tmp/grey.png" \( "$tmp/rgba.png" -alpha extract \) -alpha off -compose CopyOpacity -composite \
  -define png:color-type=4 -define png:bit-depth=8 png:greya8.png
png "$tmp/grey.png" \( "$tmp/rgba.png" -alpha extract \) -alpha off -compose CopyOpacity -composite \
  -define png:color-type=4 -define png:bit-depth=16 png:greya16.png
# Palettes of 2, 4, 16 and 256 entries, one with tRNS.
convert -size 13x7 gradient:'#2050f0-#f0a010' +dither -colors 2 -define png:bit-depth=1 png8:pal1.png
png "$tmp/rgb.png" -colors 4 -define png:color-type=3 -define png:bit-depth=2 png:pal2.png
png "$tmp/rgb.png" -colors 16 -define png:color-type=3 -define png:bit-depth=4 png:pal4.png
png "$tmp/rgb.png" -colors 40 -define png:color-type=3 -define png:bit-depth=8 png:pal8.png
png "$tmp/rgba.png" -colors 16 png8:pal8-trns.png
# Adam7 twins.
png "$tmp/rgba.png" -interlace PNG -define png:color-type=6 -define png:bit-depth=8 png:rgba8-adam7.png
png "$tmp/rgb.png" -colors 4 -interlace PNG -define png:color-type=3 -define png:bit-depth=2 png:pal2-adam7.png
# Gamma 1.0 twins: a palette and a truecolour file of the same colours.
png "$tmp/rgb.png" -colors 8 -define png:color-type=2 -define png:bit-depth=8 -set gamma 1.0 png:gamma1-rgb.png
png gamma1-rgb.png -define png:color-type=3 -define png:bit-depth=8 -set gamma 1.0 png:gamma1-pal.png

# JPEGs.
convert "$tmp/rgb.png" -quality 85 jpg:colour.jpg
convert "$tmp/grey.png" -colorspace Gray -quality 85 jpg:grey.jpg
convert "$tmp/rgb.png" -interlace JPEG -quality 85 jpg:progressive.jpg
convert "$tmp/rgb.png" -colorspace CMYK -quality 85 jpg:cmyk.jpg
convert -size 64x48 gradient:'#2050f0-#f0a010' -quality 85 jpg:"$tmp/big.jpg"
head -c 700 "$tmp/big.jpg" > truncated.jpg
