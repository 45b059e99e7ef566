# The time every file of a release carries: the date of the newest entry of
# the Debian changelog, in seconds since 1970, or SOURCE_DATE_EPOCH where the
# environment gives one already. Included, this sets
# COLUMN_MINIMA_SOURCE_DATE_EPOCH; run with cmake -P, it prints it.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(COLUMN_MINIMA_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
    file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../packaging/debian/changelog.in" Signatures REGEX "^ -- ")
    list(GET Signatures 0 Newest)
    string(REGEX REPLACE "^ -- .*  " "" NewestDate "${Newest}")
    execute_process(COMMAND date --date "${NewestDate}" +%s
        OUTPUT_VARIABLE COLUMN_MINIMA_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE DateStatus)
    if(NOT DateStatus EQUAL 0 OR NOT COLUMN_MINIMA_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
        message(FATAL_ERROR "No date in the changelog's newest entry: ${Newest}")
    endif()
endif()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${COLUMN_MINIMA_SOURCE_DATE_EPOCH}")
endif()
