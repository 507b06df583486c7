#!/bin/sh
# The program is built with the distribution's hardening: a position-
# independent executable with full RELRO, immediate binding and the stack
# protector, every source compiled with them, with _FORTIFY_SOURCE where the
# code is optimised.
. "$(dirname "$0")/common.sh"

case ${ZEL_HARDEN:-ON} in ON | on | TRUE | true | YES | yes | 1) ;; *) echo "built without ZEL_HARDEN"; exit 77 ;; esac
program=$ZEL_BUILD_DIR/app/zelmoraa

check "the program is not position-independent" sh -c 'readelf -hW "$1" | grep -q "Type: *DYN"' sh "$program"
check "the program has no RELRO segment" sh -c 'readelf -lW "$1" | grep -q GNU_RELRO' sh "$program"
check "the program binds lazily" sh -c 'readelf -dW "$1" | grep -Eq "BIND_NOW|FLAGS_1.*NOW"' sh "$program"
dynamic=$(readelf --dyn-syms -W "$program")
check "the program calls no stack protector" sh -c 'printf "%s\n" "$1" | grep -q __stack_chk_fail' sh "$dynamic"
# Every source is compiled with the flags; _FORTIFY_SOURCE where optimised.
# (Whether a fortified call shows in the program depends on the code: only
# calls into buffers of a size known at compile time are checked.)
commands=$ZEL_BUILD_DIR/compile_commands.json
files=$(grep -c '"file"' "$commands")
for flag in -fstack-protector-strong -fstack-clash-protection -fcf-protection -Werror=format-security; do
    check "$flag is missing from some of the $files compile commands" \
        [ "$(grep -c -- "$flag" "$commands")" -eq "$files" ]
done
if [ "$ZEL_BUILD_TYPE" != Debug ]; then
    check "-D_FORTIFY_SOURCE=2 is missing from some of the $files compile commands" \
        [ "$(grep -c -- -D_FORTIFY_SOURCE=2 "$commands")" -eq "$files" ]
fi

finish
