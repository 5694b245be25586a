#!/usr/bin/env bash
# Renders the application icon's PNG sizes from varnolt.svg (needs
# rsvg-convert from librsvg2-bin). The PNGs are committed: the build and the
# window's resources take them as they are.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" varnolt.svg -o "icons/varnolt-$size.png"
done
