# Numbers sources for the places a failure report gives (src/app/check_place.h):
# each source's number is its place in the list, from 1, and File lists them,
# one "NUMBER PATH" a line with PATH as given, for whoever reads a report's
# digits back. Sources are named as the calling directory names them.
function(number_check_places File)
    set(Number 0)
    set(List "")
    foreach(Source IN LISTS ARGN)
        math(EXPR Number "${Number} + 1")
        set_property(SOURCE ${Source} APPEND PROPERTY COMPILE_DEFINITIONS COLUMN_MINIMA_SOURCE_NUMBER=${Number})
        string(APPEND List "${Number} ${Source}\n")
    endforeach()
    file(CONFIGURE OUTPUT ${File} CONTENT "${List}")
endfunction()
