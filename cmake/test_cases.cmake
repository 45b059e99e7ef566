# The cases of one native test program, each a ctest test of its own, listed
# by the program as ctest reads the tests: TestProgram, labelled TestLabel.
# As gtest_discover_tests does it (PRE_TEST), but for two points: a case
# skips only by the status 77 its program ends with (tests/support/
# test_main.cpp), never by its output, which says "[  SKIPPED ]" before a
# failure as the program ends; and a program that cannot list its cases is
# a failed test named for it, not an error that stops ctest.
if(NOT EXISTS "${TestProgram}")
    # Another build preset's: a label filter leaves it out, else it fails.
    add_test(${TestLabel}_NOT_BUILT ${TestLabel}_NOT_BUILT)
    return()
endif()
execute_process(COMMAND "${TestProgram}" --gtest_list_tests TIMEOUT 60
    OUTPUT_VARIABLE Listing ERROR_VARIABLE Listing RESULT_VARIABLE Listed)
if(NOT Listed EQUAL 0)
    add_test(${TestLabel}-listing sh -c [=[printf '%s\n' "$1"; exit 1]=] listing
        "${TestProgram} --gtest_list_tests failed (${Listed}): ${Listing}")
    set_tests_properties(${TestLabel}-listing PROPERTIES LABELS ${TestLabel})
    return()
endif()
# A case's name holds none of these; a comment may.
string(REGEX REPLACE "[][;]" "_" Listing "${Listing}")
string(REPLACE "\n" ";" Lines "${Listing}")
foreach(Line IN LISTS Lines)
    string(REGEX REPLACE " *#.*" "" Line "${Line}")
    if(Line MATCHES "^([^ ].*)\\.$")
        set(Suite ${CMAKE_MATCH_1})
    elseif(Line MATCHES "^  (.+)$")
        set(Case ${Suite}.${CMAKE_MATCH_1})
        add_test(${Case} "${TestProgram}" --gtest_filter=${Case} --gtest_also_run_disabled_tests)
        set_tests_properties(${Case} PROPERTIES LABELS ${TestLabel} SKIP_RETURN_CODE 77
            FIXTURES_SETUP Counts ENVIRONMENT_MODIFICATION GTEST_OUTPUT=unset:)
        if(Case MATCHES "(^|[./])DISABLED_")
            set_tests_properties(${Case} PROPERTIES DISABLED TRUE)
        endif()
    endif()
endforeach()
