# Run by the install before any file goes in: notes in ColumnMinimaNewFolders
# each folder that the files of ColumnMinimaDestinations (folders under the
# prefix, or absolute) will need and that is missing now, up to the first
# that exists. Each is named as install_manifest.txt names the files: the
# path as installed, without DESTDIR, which is looked under all the same.
set(ColumnMinimaNewFolders "")
foreach(Destination IN LISTS ColumnMinimaDestinations)
    if(NOT IS_ABSOLUTE "${Destination}")
        set(Destination "${CMAKE_INSTALL_PREFIX}/${Destination}")
    endif()
    cmake_path(SET Folder NORMALIZE "${Destination}")
    string(REGEX REPLACE "(.)/+$" "\\1" Folder "${Folder}")
    while(NOT IS_DIRECTORY "$ENV{DESTDIR}${Folder}")
        list(APPEND ColumnMinimaNewFolders "${Folder}")
        cmake_path(GET Folder PARENT_PATH Parent)
        if(Parent STREQUAL Folder OR Parent STREQUAL "")
            break()
        endif()
        set(Folder "${Parent}")
    endwhile()
endforeach()
