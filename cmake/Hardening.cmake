# The hardening Debian's packages are built with (dpkg-buildflags with
# hardening=+all): stack protector and stack clash protection, control-flow
# protection, format-string checks, _FORTIFY_SOURCE where the code is
# optimised, a position-independent executable, full RELRO and immediate
# binding.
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
        add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
    endif()
    add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
