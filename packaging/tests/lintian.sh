#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package built from this tree passes lintian with every tag shown
# (pedantic and experimental ones included): none but the overridden ones,
# each with its reason in packaging/lintian-overrides, and every override
# still used.
. "$(dirname "$0")/common.sh"

command -v lintian >/dev/null || { echo 'lintian is not installed'; exit 77; }
if ! cpack -G DEB --config "$ZEL_BUILD_DIR/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    printf 'FAIL: cpack\n' >&2
    exit 1
fi
set -- "$scratch"/zelmoraa_*_*.deb
tags=$(lintian --pedantic --display-experimental --display-info --show-overrides "$1" 2>"$scratch/lintian.log")
status=$?
printf '%s\n' "$tags"
check "lintian did not run (status $status): $(cat "$scratch/lintian.log")" [ "$status" -eq 0 ]
# The overridden tags are shown too: none at all would mean lintian looked at nothing.
check "lintian shows no overridden tag" sh -c 'printf "%s\n" "$1" | grep -q "^O:"' sh "$tags"
check "lintian shows tags that are not overridden" sh -c '! printf "%s\n" "$1" | grep -q "^[EWIPX]:"' sh "$tags"
check "an override is no longer needed" sh -c '! printf "%s\n" "$1" | grep -q "unused-override"' sh "$tags"
# Each override follows a comment that gives its reason.
check "an override has no reason above it" awk '
    /^#/ { reason = 1; next }
    /^[^#[:space:]]/ { if (!reason) exit 1; reason = 0 }
    ' "$ZEL_SOURCE_DIR/packaging/lintian-overrides"

finish
