#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# run-test.sh [--ci-skip REASON]... -- PROGRAM [ARGUMENT]...
#
# Runs one test program for CTest and passes its output and exit code on.
# Under CI=true a skip fails the run instead: a Qt Test function that skips
# (its "SKIP   :" line) or a whole program that exits with 77. The one
# exception is a skip whose message holds one of the REASONs, the causes the
# test names (CI_SKIP in zel_add_test) for which it cannot run there.
set -uo pipefail

reasons=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    [ "$1" = --ci-skip ] && [ $# -ge 2 ] || { printf 'run-test.sh: bad arguments\n' >&2; exit 2; }
    reasons+=("$2")
    shift 2
done
[ $# -ge 2 ] || { printf 'run-test.sh: no program\n' >&2; exit 2; }
shift

output=$(mktemp)
trap 'rm -f "$output"' EXIT
"$@" 2>&1 | tee "$output"
code=${PIPESTATUS[0]}
[ "${CI:-}" = true ] || exit "$code"

# The skips: each skipped function's line, or for a whole skipped program
# everything it printed.
skips=()
while IFS= read -r line; do
    skips+=("$line")
done < <(grep -a '^SKIP   :' "$output")
[ "$code" -eq 77 ] && skips+=("$(tr '\n' ' ' <"$output")")

unexplained=0
for skip in "${skips[@]}"; do
    named=false
    for reason in "${reasons[@]}"; do
        case $skip in *"$reason"*) named=true ;; esac
    done
    if [ "$named" = false ]; then
        printf 'FAIL: skipped under CI=true, and the test names no such reason for CI: %s\n' "$skip"
        unexplained=$((unexplained + 1))
    fi
done
if [ "$unexplained" -gt 0 ]; then
    exit 1
fi
[ "$code" -eq 77 ] && exit 0
exit "$code"
