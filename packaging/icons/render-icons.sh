#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the PNG sizes of the icon from its SVG. Run it after changing the SVG
# and commit the PNGs with it; the build only installs them. Needs rsvg-convert
# (librsvg2-bin).
set -eu
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" org.example.zelmoraa.svg -o "org.example.zelmoraa-$size.png"
done
