# The coverage of every C++ file under src/, run by ctest as the coverage
# preset's last test, from the top folder, with -D Report=<the coverage build
# folder>: the counts of that build, and those of build/windows-coverage for
# windows.cpp and for main.cpp, which every backend builds, its counts from
# both merged; every other file is counted on Linux alone, since two
# compilers number a line's branches differently. Writes each file's lines and branches to index.html in the
# build folder and prints one line of figures; fails below 100 % of lines or
# branches, or when no branch was counted.
# Throw branches are the compiler's, not the program's: it throws nothing.
set(Measure gcovr --root . -j 2 --exclude-throw-branches --exclude-unreachable-branches)

execute_process(COMMAND ${Measure} --gcov-executable x86_64-w64-mingw32-gcov --json ${Report}/windows.json
    --filter "src/platform/windows\\.cpp$" --filter "src/app/main\\.cpp$"
    build/windows-coverage/CMakeFiles/column-minima.dir build/windows-coverage/tests/CMakeFiles/platform_tests.dir
    COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${Measure} --filter src/ --json ${Report}/linux.json ${Report} COMMAND_ERROR_IS_FATAL ANY)
set(Both --filter src/ --add-tracefile ${Report}/linux.json --add-tracefile ${Report}/windows.json)
execute_process(COMMAND ${Measure} ${Both} --fail-under-line 100 --fail-under-branch 100
    --json-summary ${Report}/summary.json --html-details ${Report}/index.html
    --html-title "column-minima: coverage of src/" RESULT_VARIABLE Short)

file(READ ${Report}/summary.json Summary)
foreach(Kind line branch)
    string(JSON ${Kind}Covered GET "${Summary}" ${Kind}_covered)
    string(JSON ${Kind}Total GET "${Summary}" ${Kind}_total)
    string(JSON ${Kind}Percent GET "${Summary}" ${Kind}_percent)
    # To a tenth, cut: 99.96 shows as 99.9, never as 100.
    string(REGEX MATCH "^[0-9]+(\\.[0-9])?" ${Kind}Percent "${${Kind}Percent}")
endforeach()
message("coverage of src/: lines ${linePercent}% (${lineCovered} of ${lineTotal}),"
    " branches ${branchPercent}% (${branchCovered} of ${branchTotal})")
if(NOT Summary MATCHES "\"filename\": *\"src/platform/windows.cpp\"")
    message(FATAL_ERROR "no counts of windows.cpp: run the windows-coverage workflow first")
elseif(NOT Summary MATCHES "\"filename\": *\"src/platform/web.cpp\"")
    message(FATAL_ERROR "no counts of web.cpp: its tests (web_platform_tests) did not run")
elseif(branchTotal EQUAL 0)
    message(FATAL_ERROR "no branch was counted")
elseif(NOT Short EQUAL 0)
    # Each file with the lines not reached, then with the branches not taken.
    execute_process(COMMAND ${Measure} ${Both} --txt)
    execute_process(COMMAND ${Measure} ${Both} --txt --branches)
    message(FATAL_ERROR "below 100 %: build/coverage/index.html shows where")
endif()
