#!/usr/bin/env bash
# Draws resources/logo.png: the Vantorel mark (a "V" inside a seal ring), white on transparent, 161 x 177.
set -euo pipefail
out="${1:-$(dirname "$0")/../resources/logo.png}"
convert -size 161x177 xc:none \
  -stroke white -strokewidth 10 -fill none \
  -draw "circle 80,88 80,13" \
  -stroke none -fill white \
  -draw "polygon 36,48 58,48 80,112 102,48 124,48 90,136 70,136" \
  -draw "rectangle 56,150 104,160" \
  -define png:color-type=6 "PNG32:$out"
