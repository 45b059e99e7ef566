# Run by the install once every file is in: lists the folders it made (see
# install_folders_before.cmake) in ColumnMinimaFolderList, one a line and
# each before the folder that holds it, so that rmdir takes them in that
# order. A folder's path is its parent's and more, so it sorts after it.
list(REMOVE_DUPLICATES ColumnMinimaNewFolders)
list(SORT ColumnMinimaNewFolders)
list(REVERSE ColumnMinimaNewFolders)
list(JOIN ColumnMinimaNewFolders "\n" FolderLines)
if(FolderLines)
    string(APPEND FolderLines "\n")
endif()
file(WRITE "${ColumnMinimaFolderList}" "${FolderLines}")
