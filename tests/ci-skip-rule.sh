#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The rule run-test.sh keeps for every test: under CI=true a skip fails the
# run unless the test names its reason for CI; outside CI a skip is a skip.
set -u
runner=$(dirname "$0")/../cmake/run-test.sh
failures=0

# expect CODE CI ARGUMENT...: runs run-test.sh with CI set to CI and wants CODE.
expect() {
    want=$1
    ci=$2
    shift 2
    CI=$ci "$runner" "$@" >/dev/null 2>&1
    got=$?
    if [ "$got" -ne "$want" ]; then
        printf 'FAIL: CI=%s run-test.sh %s: exit %d, not %d\n' "$ci" "$*" "$got" "$want" >&2
        failures=$((failures + 1))
    fi
}

skipRow='printf "PASS   : tst_x::a()\nSKIP   : tst_x::b(row) no display here\n   Loc: [x.cpp(1)]\n"'
wholeSkip='printf "Skipped: no display here\n" >&2; exit 77'

expect 0 false -- sh -c "$skipRow"
expect 1 true -- sh -c "$skipRow"
expect 0 true --ci-skip "no display here" -- sh -c "$skipRow"
expect 1 true --ci-skip "no network" -- sh -c "$skipRow"
expect 77 false -- sh -c "$wholeSkip"
expect 1 true -- sh -c "$wholeSkip"
expect 0 true --ci-skip "no display here" -- sh -c "$wholeSkip"
# Whatever the skips, a failure stays a failure and a pass a pass.
expect 3 true --ci-skip "no display here" -- sh -c "$skipRow; exit 3"
expect 0 true -- sh -c 'printf "PASS   : tst_x::a()\n"'
expect 1 false -- sh -c 'exit 1'

[ "$failures" -eq 0 ] || exit 1
printf 'all checks passed\n'
