# The analysis as tests (the analysis preset), each failing on any finding:
# clang-tidy (.clang-tidy) and cppcheck over src/ as this build compiles it
# (web.cpp as its native tests build it, emscripten's header stood in for),
# and over windows.cpp and the system-call table as the windows preset's
# build compiles them (configured here first: its compile database, and the
# folders its compiler finds by itself); clang-format over the C++;
# clang-tidy over tests/ (tests/.clang-tidy) as the default preset's build
# compiles it; shellcheck, pyflakes and a length limit on each Python
# function over every script git tracks (tools/script_checks.py).
column_minima_need(clang-tidy run-clang-tidy)
column_minima_need(cppcheck cppcheck)
column_minima_need(shellcheck shellcheck)
column_minima_need(clang-format clang-format)
column_minima_need(python3-pyflakes /usr/lib/python3/dist-packages/pyflakes)
execute_process(COMMAND ${CMAKE_COMMAND} --preset windows WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
add_library(web_backend OBJECT EXCLUDE_FROM_ALL src/platform/web.cpp)
target_include_directories(web_backend PRIVATE tests/platform/web_stand_in src)

set(WindowsBuild ${CMAKE_SOURCE_DIR}/build/windows)
function(read_windows_compiler)
    include(${WindowsBuild}/CMakeFiles/${CMAKE_VERSION}/CMakeCXXCompiler.cmake)
    set(WindowsFolders ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES} PARENT_SCOPE)
endfunction()
read_windows_compiler()

# clang parses windows.cpp for the MinGW target, with MinGW's C++ library and
# Windows headers in place of this machine's; GCC's own built-in headers stay
# out, since clang brings its own.
set(WindowsArguments -extra-arg-before=--target=x86_64-w64-mingw32
    -extra-arg-before=-nostdlibinc -extra-arg-before=-nostdinc++)
foreach(Folder IN LISTS WindowsFolders)
    if(NOT Folder MATCHES "^/usr/lib/gcc/.*/include(-fixed)?$")
        list(APPEND WindowsArguments -extra-arg=-isystem${Folder})
    endif()
endforeach()
set(Tidy run-clang-tidy -quiet)
add_test(NAME clang-tidy COMMAND ${Tidy} -p ${CMAKE_BINARY_DIR} "/src/.*\\.cpp$")
# The tests' own C++ (tests/.clang-tidy) as the default preset's build
# compiles it: that preset configured here (nothing of it is built) for its
# compile database, without the precompiled headers, which are GCC's.
set(TestsBuild ${CMAKE_BINARY_DIR}/tests-database)
execute_process(COMMAND ${CMAKE_COMMAND} --preset default -B ${TestsBuild} -D CMAKE_DISABLE_PRECOMPILE_HEADERS=ON
    -D COLUMN_MINIMA_CCACHE=OFF WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
# A GoogleTest case's body is named in GoogleTest's macro: its headers are
# read as the project's own, so that a finding there is not dropped.
add_test(NAME clang-tidy-tests COMMAND ${Tidy} -p ${TestsBuild} -extra-arg=--no-system-header-prefix=gtest/
    "/tests/.*\\.cpp$")
add_test(NAME clang-tidy-windows COMMAND ${Tidy} -p ${WindowsBuild} ${WindowsArguments}
    "/src/platform/(windows|system_calls)\\.cpp$")

set(Cppcheck cppcheck --enable=warning,style,performance,portability --inconclusive --error-exitcode=1
    --std=c++20 --inline-suppr --quiet)
add_test(NAME cppcheck COMMAND ${Cppcheck} --project=${CMAKE_BINARY_DIR}/compile_commands.json
    --platform=unix64 --library=posix)
add_test(NAME cppcheck-windows COMMAND ${Cppcheck} --project=${WindowsBuild}/compile_commands.json
    "--file-filter=*/src/platform/windows.cpp" "--file-filter=*/src/platform/system_calls.cpp"
    --platform=win64 --library=windows)

foreach(Check IN ITEMS shellcheck pyflakes function-lengths)
    add_test(NAME ${Check} COMMAND /usr/bin/python3 tools/script_checks.py ${Check} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
endforeach()
add_test(NAME clang-format COMMAND sh -c "find src tests -name '*.cpp' -o -name '*.h' |
    xargs clang-format --dry-run -Werror" WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
# clang-tidy reads every header anew for each file: minutes on a busy machine.
set_tests_properties(clang-tidy clang-tidy-windows clang-tidy-tests PROPERTIES TIMEOUT 1200)
