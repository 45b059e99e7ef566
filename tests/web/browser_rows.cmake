# Each row of tests/web/page_test.py one ctest test in each engine against
# the page this build makes, the page the release takes, so that a row that
# hangs costs only itself: page-chromium-ROW, page-webkit-ROW,
# page-firefox-ROW. The chromium rows measure the page's JavaScript, each
# into js-coverage/ROW.json, and page-script-coverage, run after them all
# (the fixture page-script: its setup clears the folder), holds it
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
    foreach(Row IN LISTS Rows)
        add_test(NAME page-${Engine}-${Row}
            COMMAND /usr/bin/python3 ${PageTest} ${Engine} $<TARGET_FILE:column-minima> ${Row})
        set_tests_properties(page-${Engine}-${Row} PROPERTIES SKIP_RETURN_CODE 77
            ENVIRONMENT "${PageRowEnvironment}")
    endforeach()
endforeach()
foreach(Row IN LISTS Rows)
    set_tests_properties(page-chromium-${Row} PROPERTIES FIXTURES_REQUIRED page-script
        ENVIRONMENT "${PageRowEnvironment};COLUMN_MINIMA_SCRIPT_COVERAGE=${ScriptCoverage}/${Row}.json")
endforeach()
add_test(NAME page-script-coverage-start COMMAND ${CMAKE_COMMAND} -E rm -rf ${ScriptCoverage})
add_test(NAME page-script-coverage COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/web/script_coverage.py
    ${ScriptCoverage} ${PROJECT_SOURCE_DIR}/src/platform/web_page.html ${PROJECT_SOURCE_DIR}/src/platform/web.cpp
    ${Rows})
set_tests_properties(page-script-coverage-start PROPERTIES FIXTURES_SETUP page-script)
set_tests_properties(page-script-coverage PROPERTIES FIXTURES_CLEANUP page-script)
file(GLOB PageTestModules ${CMAKE_CURRENT_SOURCE_DIR}/web/*.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PageTestModules})
