# Cross-building the Linux program for another machine on Debian, with the
# cross compiler of the GNU triple the preset names (COLUMN_MINIMA_TRIPLE,
# e.g. aarch64-linux-gnu from package g++-aarch64-linux-gnu). Programs built
# for that machine run here under qemu-user (package qemu-user), with the
# cross C library as their library root.
if(NOT COLUMN_MINIMA_TRIPLE)
    message(FATAL_ERROR "COLUMN_MINIMA_TRIPLE names no machine to build for")
endif()
# CMake's own trial builds read this file too, and need the triple as well.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES COLUMN_MINIMA_TRIPLE)

set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${COLUMN_MINIMA_TRIPLE}")

include(${CMAKE_CURRENT_LIST_DIR}/needed_tools.cmake)
column_minima_need(g++-${COLUMN_MINIMA_TRIPLE} ${COLUMN_MINIMA_TRIPLE}-g++)
set(CMAKE_C_COMPILER ${COLUMN_MINIMA_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${COLUMN_MINIMA_TRIPLE}-g++)

# The compiler finds the target's own headers and libraries, under
# /usr/<triple> and in Debian's multiarch folders, by itself.
set(CMAKE_LIBRARY_ARCHITECTURE ${COLUMN_MINIMA_TRIPLE})

# qemu-user's name for each machine.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(QemuMachine aarch64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(QemuMachine arm)
else()
    set(QemuMachine ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${QemuMachine} -L /usr/${COLUMN_MINIMA_TRIPLE})
