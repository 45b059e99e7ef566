# Each row of tests/web/page_test.py one ctest test against the page this
# build makes, the page the release takes, so that a row that hangs costs
# only itself.
set(PageTest ${CMAKE_CURRENT_SOURCE_DIR}/web/page_test.py)
execute_process(COMMAND /usr/bin/python3 ${PageTest} --rows OUTPUT_VARIABLE Rows
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
foreach(Row IN LISTS Rows)
    add_test(NAME page-${Row} COMMAND /usr/bin/python3 ${PageTest} $<TARGET_FILE:column-minima> ${Row})
    set_tests_properties(page-${Row} PROPERTIES ENVIRONMENT COLUMN_MINIMA_CHECK_PLACES=${CMAKE_BINARY_DIR}/check_places.txt)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PageTest})
