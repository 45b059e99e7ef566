# What the newest entry of debian/changelog, the one home of the release's
# version and date, says: COLUMN_MINIMA_DEBIAN_VERSION, COLUMN_MINIMA_VERSION
# (the upstream version, its Debian revision dropped), COLUMN_MINIMA_MAINTAINER,
# and
# COLUMN_MINIMA_SOURCE_DATE_EPOCH, the time every file of the release
# carries (SOURCE_DATE_EPOCH where the environment gives one already, as
# dpkg-buildpackage does). Run with cmake -P, it prints the version and the
# time on one line.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../debian/changelog" Entry REGEX "^[a-z]|^ -- ")
list(GET Entry 0 Heading)
list(GET Entry 1 Signature)
if(NOT Heading MATCHES "^column-minima \\((([0-9.]+)-[0-9]+)\\) ")
    message(FATAL_ERROR "debian/changelog's newest entry has no version: ${Heading}")
endif()
set(COLUMN_MINIMA_DEBIAN_VERSION "${CMAKE_MATCH_1}")
set(COLUMN_MINIMA_VERSION "${CMAKE_MATCH_2}")
if(NOT Signature MATCHES "^ -- (.+)  ([A-Z][a-z][a-z], .+)$")
    message(FATAL_ERROR "debian/changelog's newest entry has no date: ${Signature}")
endif()
set(COLUMN_MINIMA_MAINTAINER "${CMAKE_MATCH_1}")
set(NewestDate "${CMAKE_MATCH_2}")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(COLUMN_MINIMA_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
    execute_process(COMMAND date --date "${NewestDate}" +%s
        OUTPUT_VARIABLE COLUMN_MINIMA_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE DateStatus)
    if(NOT DateStatus EQUAL 0 OR NOT COLUMN_MINIMA_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
        message(FATAL_ERROR "debian/changelog's date is no date: ${NewestDate}")
    endif()
endif()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo
        "${COLUMN_MINIMA_VERSION} ${COLUMN_MINIMA_SOURCE_DATE_EPOCH}")
endif()
