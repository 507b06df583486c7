#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package built from this tree: its name, its dependencies, and a
# launcher inside that knows /usr, not CPack's staging folder.
. "$(dirname "$0")/common.sh"

if ! cpack -G DEB --config "$ZEL_BUILD_DIR/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    printf 'FAIL: cpack\n' >&2
    exit 1
fi
set -- "$scratch"/zelmoraa_*_*.deb
check "no single zelmoraa_*.deb was made: $*" sh -c '[ $# -eq 1 ] && [ -f "$1" ]' sh "$@"
deb=$1

field() { dpkg-deb --field "$deb" "$1"; }
check "the package is named '$(field Package)'" [ "$(field Package)" = zelmoraa ]
for dependency in fonts-liberation libqt6widgets6 libqt6gui6 libqt6core6; do
    check "the package does not depend on $dependency" \
        sh -c 'printf "%s" "$1" | tr "," "\n" | grep -q "^ *$2\( \|$\)"' sh "$(field Depends)" "$dependency"
done

launcher=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/zelmoraa)
check "the packaged launcher does not start /usr/libexec/zelmoraa/zelmoraa" \
    sh -c 'printf "%s\n" "$1" | grep -qx "program='"'"'/usr/libexec/zelmoraa/zelmoraa'"'"'"' sh "$launcher"
check "the package holds files outside /usr" \
    sh -c '! dpkg-deb -c "$1" | awk "{ print \$6 }" | grep -v "^\./usr/"' sh "$deb"

finish
