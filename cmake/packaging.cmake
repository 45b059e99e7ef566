# What an installation holds: on Linux what the Debian package (debian/)
# and an install by hand take, on Windows the zip CPack makes.

if(WIN32)
    # Every file in the zip carries the release's date (debian/changelog's),
    # so that two builds of the same sources give the same zip; CPack reads
    # the time from the environment, which this file, read as CPack starts,
    # sets. A zip's DOS times are local times: told in UTC, they are the
    # same in every time zone.
    file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/CPackEnvironment.cmake"
        "set(ENV{SOURCE_DATE_EPOCH} ${COLUMN_MINIMA_SOURCE_DATE_EPOCH})\nset(ENV{TZ} UTC)\n")
    set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_BINARY_DIR}/CPackEnvironment.cmake")
    set(CPACK_PACKAGE_NAME column-minima)
    set(CPACK_PACKAGE_VENDOR "the column-minima authors")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
    set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
    # Everything side by side in one folder, the text files with the line
    # ends Windows editors expect.
    install(TARGETS column-minima RUNTIME DESTINATION .)
    configure_file(LICENSE LICENSE @ONLY NEWLINE_STYLE CRLF)
    configure_file(packaging/windows/README.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
    install(FILES "${CMAKE_CURRENT_BINARY_DIR}/LICENSE" "${CMAKE_CURRENT_BINARY_DIR}/README.txt" DESTINATION .)

    # The .exe is stripped as it is linked, and stays as built: stripping it
    # again would stamp it with the time.
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME "column-minima-${PROJECT_VERSION}-win64")
    include(CPack)
else()
    set(DocumentDirectory "${CMAKE_INSTALL_DATAROOTDIR}/doc/column-minima")
    set(CzechManualFolder "${CMAKE_INSTALL_MANDIR}/cs/man1")

    # Before anything goes in, the install notes which of its folders are
    # missing, and at its end it lists them beside install_manifest.txt, so
    # that an uninstall can take away the folders it made and leave those
    # that were there before.
    set(InstallFolders "${CMAKE_INSTALL_BINDIR}" "${DocumentDirectory}"
        "${CMAKE_INSTALL_MANDIR}/man1" "${CzechManualFolder}")
    install(CODE "set(ColumnMinimaDestinations [[${InstallFolders}]])")
    install(SCRIPT cmake/install_folders_before.cmake)
    install(TARGETS column-minima RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

    # Debian's copyright file, as an install by hand takes it too.
    install(FILES debian/copyright DESTINATION "${DocumentDirectory}")

    # Manual pages and changelogs are kept compressed, with no file name or
    # time in the header, so that every build gives the same bytes.
    # The manual pages name the program and its version in their footer:
    # the English one, which man shows by default, and the Czech one, for
    # a Czech locale or man -L cs.
    # They carry the release's date, each as its header writes dates:
    # string(TIMESTAMP) tells the time SOURCE_DATE_EPOCH gives.
    set(ENV{SOURCE_DATE_EPOCH} "${COLUMN_MINIMA_SOURCE_DATE_EPOCH}")
    string(TIMESTAMP COLUMN_MINIMA_RELEASE_DATE "%Y-%m-%d" UTC)
    string(TIMESTAMP COLUMN_MINIMA_MANUAL_DATE "%B %d, %Y" UTC)
    string(REGEX REPLACE " 0([1-9]), " " \\1, " COLUMN_MINIMA_MANUAL_DATE "${COLUMN_MINIMA_MANUAL_DATE}")
    configure_file(docs/column-minima.1.in column-minima.1 @ONLY)
    configure_file(docs/column-minima.cs.1.in column-minima.cs.1 @ONLY)
    set(ManualPage "${CMAKE_CURRENT_BINARY_DIR}/column-minima.1.gz")
    set(CzechManualPage "${CMAKE_CURRENT_BINARY_DIR}/column-minima.cs.1.gz")
    set(Changelog "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz")
    foreach(Compressed IN ITEMS "${ManualPage}" "${CzechManualPage}")
        string(REGEX REPLACE "\\.gz$" "" Plain "${Compressed}")
        add_custom_command(OUTPUT "${Compressed}"
            COMMAND gzip -9n < "${Plain}" > "${Compressed}"
            DEPENDS "${Plain}")
    endforeach()
    add_custom_command(OUTPUT "${Changelog}"
        COMMAND gzip -9n < "${CMAKE_SOURCE_DIR}/debian/changelog" > "${Changelog}"
        DEPENDS "${CMAKE_SOURCE_DIR}/debian/changelog")
    add_custom_target(compressed_documents ALL DEPENDS "${ManualPage}" "${CzechManualPage}" "${Changelog}")
    install(FILES "${ManualPage}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
    install(FILES "${CzechManualPage}" DESTINATION "${CzechManualFolder}" RENAME column-minima.1.gz)
    install(FILES "${Changelog}" DESTINATION "${DocumentDirectory}")
    install(CODE "set(ColumnMinimaFolderList [[${CMAKE_CURRENT_BINARY_DIR}/install_folders.txt]])")
    install(SCRIPT cmake/install_folders_after.cmake)
endif()
