# How the program itself is built: hardened, reproducible, and on Windows a
# self-contained .exe that carries its version and manifest. The tests and
# fuzz targets keep their own flags.

set(ProgramTargets ${Cores} column-minima)

# The same sources give the same bytes wherever they are checked out and
# built: no path of the build machine in the binary.
# A coverage build keeps its paths: gcov finds the sources by them.
if(NOT COLUMN_MINIMA_COVERAGE)
    foreach(Target IN LISTS ProgramTargets)
        target_compile_options(${Target} PRIVATE
            "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=" "-ffile-prefix-map=${CMAKE_BINARY_DIR}/=")
    endforeach()
endif()

# An optimised build is optimised across its sources as one: the few small
# procedures of a listing's statement then cost no calls. The tested build
# (RelWithDebInfo) is inlined as the release is, so that what the tests see
# of the report's code places holds for the release too.
include(CheckIPOSupported)
check_ipo_supported(RESULT IpoSupported LANGUAGES CXX)
if(IpoSupported AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_target_properties(${ProgramTargets} PROPERTIES
        INTERPROCEDURAL_OPTIMIZATION_RELEASE ON INTERPROCEDURAL_OPTIMIZATION_RELWITHDEBINFO ON)
endif()

# WebAssembly keeps its return addresses and code out of the memory a
# program can write, so none of the hardening below applies to the page.
if(COLUMN_MINIMA_HARDENED AND NOT EMSCRIPTEN)
    foreach(Target IN LISTS ProgramTargets)
        target_compile_options(${Target} PRIVATE -fstack-protector-strong)
    endforeach()
    # Whatever links the program's code links the protector's runtime too
    # (a library of its own on Windows).
    foreach(Core IN LISTS Cores)
        target_link_options(${Core} INTERFACE -fstack-protector-strong)
    endforeach()
    if(NOT WIN32)
        # A position-independent executable, fortified library calls,
        # control-flow protection, and relocations resolved at start and then
        # made read-only. Fortifying and x86's control-flow marks show only
        # where a call needs a check and where the C library's start files
        # are marked too; Debian 12's are not.
        foreach(Target IN LISTS ProgramTargets)
            set_target_properties(${Target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
            # Control-flow protection where the machine has it: shadow stack
            # and branch targets on x86, pointer authentication and branch
            # targets on 64-bit ARM.
            if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
                target_compile_options(${Target} PRIVATE -fcf-protection)
            elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
                target_compile_options(${Target} PRIVATE -mbranch-protection=standard)
            endif()
            # Fortification needs optimisation; unoptimised builds get none.
            target_compile_definitions(${Target} PRIVATE
                $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
        endforeach()
        include(CheckPIESupported)
        check_pie_supported(LANGUAGES CXX)
        target_link_options(column-minima PRIVATE LINKER:-z,relro,-z,now)
    endif()
endif()

if(WIN32)
    # Address-space layout randomisation (with 64-bit addresses) and no
    # execution of data, and no time stamp in the header, so that two builds
    # of the same sources are the same file.
    target_link_options(column-minima PRIVATE
        LINKER:--dynamicbase,--high-entropy-va,--nxcompat,--no-insert-timestamp)
    set(COLUMN_MINIMA_MANIFEST "${CMAKE_SOURCE_DIR}/packaging/windows/column-minima.manifest")
    configure_file(packaging/windows/version.rc.in version.rc @ONLY)
    set_property(SOURCE "${CMAKE_CURRENT_BINARY_DIR}/version.rc" APPEND PROPERTY
        OBJECT_DEPENDS "${COLUMN_MINIMA_MANIFEST}")
endif()

if(EMSCRIPTEN)
    include(cmake/web_page.cmake)
endif()
