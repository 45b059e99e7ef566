# Building the page with Debian's emscripten (package emscripten), through
# the toolchain file it ships.
include(${CMAKE_CURRENT_LIST_DIR}/needed_tools.cmake)
set(EmscriptenToolchain /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
column_minima_need(emscripten ${EmscriptenToolchain})
include(${EmscriptenToolchain})
