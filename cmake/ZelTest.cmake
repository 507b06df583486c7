# SPDX-License-Identifier: GPL-3.0-or-later
# zel_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [TIMEOUT seconds] [LABELS label ...]
#              [CI_SKIP reason ...])
# Every test runs offscreen with a timeout, so a modal box nobody closes fails the
# test instead of hanging the run. It runs through run-test.sh: under CI=true a
# skip fails the run unless its message holds one of the CI_SKIP reasons, each
# naming why the test cannot run on a CI machine.
function(zel_add_test)
    cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;CI_SKIP" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_link_libraries(${ARG_NAME} PRIVATE Qt6::Test ${ARG_LIBS})
    set(ci_skips)
    foreach(reason IN LISTS ARG_CI_SKIP)
        list(APPEND ci_skips --ci-skip "${reason}")
    endforeach()
    add_test(NAME ${ARG_NAME} COMMAND ${PROJECT_SOURCE_DIR}/cmake/run-test.sh ${ci_skips} -- $<TARGET_FILE:${ARG_NAME}>)
    set_tests_properties(${ARG_NAME} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
        LABELS "${ARG_LABELS}")
endfunction()
