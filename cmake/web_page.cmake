# The program as one page, build/<preset>/column-minima.html: the program's
# WebAssembly and its JavaScript inlined (-sSINGLE_FILE) in the page's own
# console (src/platform/web_page.html), so that it runs from a file as from
# any static host and asks nothing of any other address.
set(WebPage ${CMAKE_SOURCE_DIR}/src/platform/web_page.html)
# The page instantiates the module from its bytes, which the runtime would
# fetch from their data: address, and the page's policy fetches nothing.
set(WebInstantiate ${CMAKE_SOURCE_DIR}/src/platform/web_instantiate.js)
set_target_properties(column-minima PROPERTIES SUFFIX .html)
set_property(TARGET column-minima APPEND PROPERTY LINK_DEPENDS ${WebPage} ${WebInstantiate})
target_link_options(column-minima PRIVATE
    # A read waits for the page's input: Asyncify unwinds the program and
    # takes it up again when a line comes. Its stack holds the frames from
    # main down to the read; 4096 bytes is its default, too tight a margin.
    -sASYNCIFY -sASYNCIFY_STACK_SIZE=16384
    # Each run is a fresh module: the program's state is static, and a run
    # ends for good.
    -sMODULARIZE -sEXPORT_NAME=createColumnMinima
    -sSINGLE_FILE -sENVIRONMENT=web -sFILESYSTEM=0
    # The page stays as written: emscripten would minify it with a tool
    # Debian does not package.
    -sMINIFY_HTML=0
    "SHELL:--shell-file ${WebPage}" "SHELL:--pre-js ${WebInstantiate}")

# A report's digits in the page are the place the build gives each check:
# its source's number, listed beside the page, and its line.
include(cmake/check_places.cmake)
get_target_property(CoreSources column_minima_core SOURCES)
number_check_places(${CMAKE_BINARY_DIR}/check_places.txt ${CoreSources})
