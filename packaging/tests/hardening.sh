#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The installed program is built with the distribution's hardening: a
# position-independent executable with full RELRO, immediate binding, the
# stack protector, probed stack frames, control-flow marks on every object of
# ours, fortified calls where the code is optimised, and no .comment section.
# Debian's hardening-check (devscripts) confirms what it can see.
. "$(dirname "$0")/common.sh"

case ${ZEL_HARDEN:-ON} in ON | on | TRUE | true | YES | yes | 1) ;; *) echo "built without ZEL_HARDEN"; exit 77 ;; esac
optimised=true
[ "$ZEL_BUILD_TYPE" != Debug ] || optimised=false

install_tree "$scratch/prefix"
program=$scratch/prefix/libexec/zelmoraa/zelmoraa

check "the program is not position-independent" sh -c 'readelf -hW "$1" | grep -q "Type: *DYN"' sh "$program"
check "the program has no RELRO segment" sh -c 'readelf -lW "$1" | grep -q GNU_RELRO' sh "$program"
check "the program binds lazily" sh -c 'readelf -dW "$1" | grep -Eq "BIND_NOW|FLAGS_1.*NOW"' sh "$program"
check "the program keeps the compiler's .comment section" sh -c '! readelf -SW "$1" | grep -qF " .comment "' sh \
    "$program"
dynamic=$(readelf --dyn-syms -W "$program")
check "the program calls no stack protector" sh -c 'printf "%s\n" "$1" | grep -q __stack_chk_fail' sh "$dynamic"
if [ "$optimised" = true ]; then
    check "the program calls no fortified function" sh -c 'printf "%s\n" "$1" | grep -Eq "__[a-z]+_chk@"' sh \
        "$dynamic"
fi

# Stack clash protection: a frame of a page or more is made one page at a
# time, each page touched (or $0x0,(%rsp)) before the next is taken. Without
# the flag such a frame is one subtraction of its whole size.
frames=$scratch/frames
objdump -d --no-show-raw-insn "$program" | awk '
    probe { print ($0 ~ /or[q]? +\$0x0,\(%rsp\)/) ? "probed" : "unprobed"; probe = 0 }
    /sub +\$0x[0-9a-f]+,%rsp$/ {
        size = $0; sub(/.*\$0x/, "", size); sub(/,.*/, "", size)
        # (0xffff… is a negative number: the frame given back.)
        if (length(size) == 16) next
        if (length(size) > 4 || (length(size) == 4 && size != "1000")) print "whole"
        else if (size == "1000") probe = 1
    }' >"$frames"
check "$(grep -c whole "$frames") stack frames of more than a page are made in one step" \
    sh -c '! grep -q whole "$1"' sh "$frames"
check "$(grep -c unprobed "$frames") pages of a stack frame are not probed" sh -c '! grep -q unprobed "$1"' sh "$frames"
printf '%s probed stack pages\n' "$(grep -c probed "$frames")"

# Control-flow protection: every object of ours is marked for indirect branch
# tracking and the shadow stack. The linker keeps the marks in the program
# only when every input has them, so the program lacks them only where the
# system's start files do (Debian 12's libc6-dev builds them without).
marked() { readelf -nW "$1" | grep -q 'x86 feature: IBT, SHSTK'; }
objects=$(find "$ZEL_BUILD_DIR/store" "$ZEL_BUILD_DIR/forms" "$ZEL_BUILD_DIR/app" -name '*.o')
unmarked=$(for object in $objects; do marked "$object" || printf '%s\n' "${object#"$ZEL_BUILD_DIR"/}"; done)
check "objects without control-flow marks: $unmarked" [ -z "$unmarked" ]
check "no object of the program was found" [ -n "$objects" ]
start_file=$("${ZEL_CXX:-c++}" -print-file-name=Scrt1.o)
if ! marked "$program" && marked "$start_file"; then
    check "the program lacks control-flow marks although the start file $start_file has them" false
fi

# Every source is compiled with the flags; _FORTIFY_SOURCE where optimised.
commands=$ZEL_BUILD_DIR/compile_commands.json
files=$(grep -c '"file"' "$commands")
for flag in -fstack-protector-strong -fstack-clash-protection -fcf-protection -Werror=format-security; do
    check "$flag is missing from some of the $files compile commands" \
        [ "$(grep -c -- "$flag" "$commands")" -eq "$files" ]
done
if [ "$optimised" = true ]; then
    check "-D_FORTIFY_SOURCE=3 is missing from some of the $files compile commands" \
        [ "$(grep -c -- -D_FORTIFY_SOURCE=3 "$commands")" -eq "$files" ]
fi

# What Debian's checker sees. Stack clash protection it recognises only by
# the probing loop of a frame whose size is known at run time alone, which the
# program has none of ("unknown"); the control-flow marks follow the start
# files, as above.
if command -v hardening-check >/dev/null; then
    report=$(hardening-check --verbose "$program")
    printf '%s\n' "$report"
    expect_yes() {
        check "hardening-check: $1 is not yes" sh -c 'printf "%s\n" "$1" | grep -q "^ $2: yes"' sh "$report" "$1"
    }
    expect_yes 'Position Independent Executable'
    expect_yes 'Stack protected'
    expect_yes 'Read-only relocations'
    expect_yes 'Immediate binding'
    [ "$optimised" = false ] || expect_yes 'Fortify Source functions'
    if marked "$start_file"; then expect_yes 'Control flow integrity'; fi
fi

finish
