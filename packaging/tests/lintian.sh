#!/bin/sh
# The Debian package built from this tree passes lintian with no error and no
# warning.
. "$(dirname "$0")/common.sh"

command -v lintian >/dev/null || { echo 'lintian is not installed'; exit 77; }
if ! cpack -G DEB --config "$ZEL_BUILD_DIR/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    printf 'FAIL: cpack\n' >&2
    exit 1
fi
set -- "$scratch"/zelmoraa_*_*.deb
check "lintian finds errors or warnings" lintian --fail-on error,warning --display-info "$1"

finish
