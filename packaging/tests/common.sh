# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the packaging checks: a scratch folder, installs of the build tree,
# and a check that reports every failure before the script fails.
set -u

: "${ZEL_BUILD_DIR:?}" "${ZEL_SOURCE_DIR:?}" "${ZEL_APP_ID:?}" "${ZEL_ICON_SIZES:?}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# check WHAT COMMAND...: runs COMMAND and reports WHAT when it fails.
check() {
    what=$1
    shift
    if ! "$@"; then
        printf 'FAIL: %s\n' "$what" >&2
        failures=$((failures + 1))
    fi
}

# install_tree PREFIX [DESTDIR]: cmake --install of the build tree.
install_tree() {
    if ! DESTDIR=${2:-} cmake --install "$ZEL_BUILD_DIR" --prefix "$1" >"$scratch/install.log" 2>&1; then
        cat "$scratch/install.log" >&2
        printf 'FAIL: cmake --install --prefix %s\n' "$1" >&2
        exit 1
    fi
}

finish() {
    [ "$failures" -eq 0 ] || { printf '%d check(s) failed\n' "$failures" >&2; exit 1; }
    printf 'all checks passed\n'
}
