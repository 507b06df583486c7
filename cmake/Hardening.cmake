# SPDX-License-Identifier: GPL-3.0-or-later
# The hardening Debian's packages are built with (dpkg-buildflags with
# hardening=+all): stack protector and stack clash protection, control-flow
# protection, format-string checks, _FORTIFY_SOURCE where the code is
# optimised, a position-independent executable, full RELRO and immediate
# binding.
#
# _FORTIFY_SOURCE is level 3: at level 2 the compiler checks a copy only into
# an object whose size it knows while compiling, and the program copies into
# Qt's and the standard library's containers, whose sizes are known only while
# it runs, so every call was either proven safe or left unchecked. Level 3
# (GCC 12, glibc 2.34 and later) checks those against the size the
# allocation had.
#
# -fcf-protection marks every object of ours for indirect branch tracking and
# the shadow stack. The linker keeps the marks in the program only when every
# input has them; Debian 12's start files (Scrt1.o, crti.o, crtn.o from
# libc6-dev) and its glibc and Qt libraries are built without them, so the
# program carries none there. Forcing them (-z ibt, -z shstk) would claim
# code without end-branch instructions is safe to track, which it is not.
option(ZEL_HARDEN "Build with the distribution's hardening flags" ON)
if(ZEL_HARDEN)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection -Wformat
        -Werror=format-security)
    # _FORTIFY_SOURCE needs the optimiser, and the sanitizers do its checks
    # their own way.
    if(NOT ZEL_SANITIZE AND NOT ZEL_FUZZ)
        add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=3>)
    endif()
    add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
