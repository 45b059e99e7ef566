# A tool the build runs, looked for before its first use: where it is
# missing, the configure stops naming the Debian 12 package that holds it,
# rather than later in CMake's or the compiler's own words.
#   column_minima_need(<package> <program or absolute path>...)  any of them
#   column_minima_missing(<what> <package>)                      stops
function(column_minima_missing What Package)
    message(FATAL_ERROR "${What} is missing: install Debian's package ${Package} "
        "(as root: apt-get install ${Package})")
endfunction()

function(column_minima_need Package)
    foreach(Program IN LISTS ARGN)
        if(IS_ABSOLUTE "${Program}")
            set(Found "${Program}")
        else()
            find_program(Found NAMES "${Program}" NO_CACHE)
        endif()
        if(EXISTS "${Found}")
            return()
        endif()
    endforeach()
    list(JOIN ARGN " or " Programs)
    column_minima_missing("${Programs}" ${Package})
endfunction()
