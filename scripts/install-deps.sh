#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the project needs to build, run and test,
# only those that are missing; through sudo when not run as root.
set -euo pipefail

packages=(
    build-essential cmake make
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libbenchmark-dev libstemmer-dev
    fonts-liberation fonts-dejavu-core
    xvfb xauth x11-utils imagemagick
    clang libclang-rt-14-dev clang-format
    desktop-file-utils appstream librsvg2-bin dpkg-dev devscripts
    qt6-translations-l10n lintian man-db
    time python3
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$package")
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
