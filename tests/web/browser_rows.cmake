# The rows of tests/web/page_test.py, in each engine one ctest test against
# the page this build makes, the page the release takes: page-chromium,
# page-webkit, page-firefox, each running every row in turn in one browser,
# a fresh tab a row. As another machine's test program, each reports its
# rows where GTEST_OUTPUT names, named for it, and lists them beforehand
# (fixture page-ENGINE-list), so that the count fails each row it did not
# report. The chromium rows measure the page's JavaScript, each into
# js-coverage/ROW.json, and page-script-coverage, run after them (the
# fixture page-script: its setup clears the folder), holds it
# (script_coverage.py).
set(PageTest ${CMAKE_CURRENT_SOURCE_DIR}/web/page_test.py)

# axe-core, which the accessibility rows run in the page: the npm package
# that tests/web/package-lock.json pins, version and hash, installed by
# `npm ci` into npm/ by the target page_audit. The web workflow's build
# preset web-tests builds it; the page alone (the release's) needs no npm.
set(Axe ${CMAKE_BINARY_DIR}/npm/node_modules/axe-core/axe.min.js)
find_program(Npm npm)
if(Npm)
    set(NpmInstall ${Npm} ci --ignore-scripts --no-audit --no-fund)
else()
    set(NpmInstall ${CMAKE_COMMAND} -E echo "no npm: Debian's npm is not installed"
        COMMAND ${CMAKE_COMMAND} -E false)
endif()
add_custom_command(OUTPUT ${Axe}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/web/package.json
        ${CMAKE_CURRENT_SOURCE_DIR}/web/package-lock.json ${CMAKE_BINARY_DIR}/npm/
    COMMAND ${NpmInstall}
    COMMAND ${CMAKE_COMMAND} -E touch ${Axe}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/npm
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/package.json ${CMAKE_CURRENT_SOURCE_DIR}/web/package-lock.json
    COMMENT "axe-core from npm, as tests/web/package-lock.json pins it"
    VERBATIM)
add_custom_target(page_audit DEPENDS ${Axe})
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/npm)
set(ScriptCoverage ${CMAKE_BINARY_DIR}/js-coverage)
execute_process(COMMAND /usr/bin/python3 ${PageTest} --rows OUTPUT_VARIABLE Rows
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(PageRowEnvironment COLUMN_MINIMA_AXE=${Axe} COLUMN_MINIMA_CHECK_PLACES=${CMAKE_BINARY_DIR}/check_places.txt)
foreach(Engine chromium webkit firefox)
    add_test(NAME page-${Engine} COMMAND /usr/bin/python3 ${PageTest} ${Engine} $<TARGET_FILE:column-minima>)
    add_test(NAME page-${Engine}-list COMMAND /usr/bin/python3 ${PageTest} --list ${Engine})
    # Each row bounds itself (page_test.py); the time limit stands far above
    # a whole engine's rows on a busy machine (its three engines at once,
    # beside other builds, have taken 900 s).
    set_tests_properties(page-${Engine} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 2400
        ENVIRONMENT "${PageRowEnvironment}" FIXTURES_REQUIRED page-${Engine}-list
        ENVIRONMENT_MODIFICATION "GTEST_OUTPUT=string_append:page-${Engine}.xml")
    set_tests_properties(page-${Engine}-list PROPERTIES FIXTURES_SETUP page-${Engine}-list
        ENVIRONMENT_MODIFICATION "GTEST_OUTPUT=string_append:page-${Engine}-list.xml")
endforeach()
set_tests_properties(page-chromium PROPERTIES FIXTURES_REQUIRED "page-chromium-list;page-script"
    ENVIRONMENT "${PageRowEnvironment};COLUMN_MINIMA_SCRIPT_COVERAGE=${ScriptCoverage}")
add_test(NAME page-script-coverage-start COMMAND ${CMAKE_COMMAND} -E rm -rf ${ScriptCoverage})
add_test(NAME page-script-coverage COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/web/script_coverage.py
    ${ScriptCoverage} ${PROJECT_SOURCE_DIR}/src/platform/web_page.html ${PROJECT_SOURCE_DIR}/src/platform/web.cpp
    ${Rows})
set_tests_properties(page-script-coverage-start PROPERTIES FIXTURES_SETUP page-script)
set_tests_properties(page-script-coverage PROPERTIES FIXTURES_CLEANUP page-script)
file(GLOB PageTestModules ${CMAKE_CURRENT_SOURCE_DIR}/web/*.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PageTestModules})
