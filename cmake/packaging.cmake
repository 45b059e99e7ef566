# What an installation holds, and the package made of it with CPack: a
# Debian package of the Linux program, or a zip of the Windows program.

set(COLUMN_MINIMA_MAINTAINER
    "Seed 82d52dfe maintainers <maintainers@users.noreply.c-seed-82d52dfe.example>")

# Every file in a package carries the release's date, so that two builds
# of the same sources give the same packages; CPack reads the time from the
# environment, which this file, read as CPack starts, sets.
include(cmake/source_date_epoch.cmake)
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_BINARY_DIR}/CPackEnvironment.cmake")
set(PackageEnvironment "set(ENV{SOURCE_DATE_EPOCH} ${COLUMN_MINIMA_SOURCE_DATE_EPOCH})\n")

set(CPACK_PACKAGE_NAME column-minima)
set(CPACK_PACKAGE_VENDOR "the column-minima authors")
set(CPACK_PACKAGE_CONTACT "${COLUMN_MINIMA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")

if(WIN32)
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

    # The licence's terms, after its copyright line, as Debian's copyright
    # file holds them: indented, an empty line written as a full stop.
    file(READ LICENSE LicenseText)
    string(REGEX REPLACE "^.*Copyright[^\n]*\n\n" "" Terms "${LicenseText}")
    string(REGEX REPLACE "\n$" "" Terms "${Terms}")
    string(REPLACE "\n\n" "\n.\n" Terms "${Terms}")
    string(REPLACE "\n" "\n " Terms "${Terms}")
    set(COLUMN_MINIMA_LICENSE_TERMS " ${Terms}")
    configure_file(packaging/debian/copyright.in copyright @ONLY)
    configure_file(packaging/debian/changelog.in changelog @ONLY)
    install(FILES "${CMAKE_CURRENT_BINARY_DIR}/copyright" DESTINATION "${DocumentDirectory}")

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
    foreach(Compressed IN ITEMS "${ManualPage}" "${CzechManualPage}" "${Changelog}")
        string(REGEX REPLACE "\\.gz$" "" Plain "${Compressed}")
        add_custom_command(OUTPUT "${Compressed}"
            COMMAND gzip -9n < "${Plain}" > "${Compressed}"
            DEPENDS "${Plain}")
    endforeach()
    add_custom_target(compressed_documents ALL DEPENDS "${ManualPage}" "${CzechManualPage}" "${Changelog}")
    install(FILES "${ManualPage}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
    install(FILES "${CzechManualPage}" DESTINATION "${CzechManualFolder}" RENAME column-minima.1.gz)
    install(FILES "${Changelog}" DESTINATION "${DocumentDirectory}")
    install(CODE "set(ColumnMinimaFolderList [[${CMAKE_CURRENT_BINARY_DIR}/install_folders.txt]])")
    install(SCRIPT cmake/install_folders_after.cmake)

    set(CPACK_GENERATOR DEB)
    if(CMAKE_CROSSCOMPILING)
        # A program for another machine: the package is named for that
        # machine, and dpkg-shlibdeps looks up the libraries of that
        # machine (installed through Debian's multiarch, e.g. libc6:arm64).
        column_minima_need(dpkg-dev dpkg-architecture)
        execute_process(COMMAND dpkg-architecture --host-type ${COLUMN_MINIMA_TRIPLE} --query DEB_HOST_ARCH
            OUTPUT_VARIABLE DebianArchitecture OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DebianArchitecture})
        string(APPEND PackageEnvironment "set(ENV{DEB_HOST_ARCH} ${DebianArchitecture})\n")
    endif()
    set(CPACK_STRIP_FILES ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    # CPack reads the program's dependencies with these as it packs, and
    # looks for them first.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    string(APPEND PackageEnvironment "include(${CMAKE_SOURCE_DIR}/cmake/needed_tools.cmake)\n"
        "column_minima_need(dpkg-dev dpkg-shlibdeps)\ncolumn_minima_need(file file)\n")
    set(CPACK_DEBIAN_PACKAGE_SECTION math)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[
An interactive console program: it asks for the number of rows and of
columns of a matrix (1 to 100 each), fills the matrix with random integers
from 1 to 50, lists it, and after Enter lists the minimum of every column.
Its dialogue is in Czech without diacritics.]])
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
        OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()

file(WRITE "${CPACK_PROJECT_CONFIG_FILE}" "${PackageEnvironment}")
include(CPack)
