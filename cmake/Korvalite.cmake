# Build helpers shared by every folder.

# Precompiled Qt headers, for the test programs only: they all reuse the one of
# the test support library (same Qt modules, same flags), which spares each
# test source the parse of the test library's headers. The libraries compile
# without: loading a precompiled header of this size costs a source about as
# much as parsing the headers it holds, so it saved nothing there and cost the
# building of one per library.
set(KORVALITE_PCH_HEADERS
    <QtCore/QObject> <QtCore/QString> <QtCore/QVariant> <QtCore/QVector> <QtCore/QList>
    <QtCore/QMap> <QtCore/QHash> <QtCore/QDebug> <QtCore/QSettings> <QtCore/QPointF>
    <QtGui/QColor> <QtGui/QPolygonF> <QtWidgets/QWidget> <memory> <string> <vector>)

# korvalite_no_undefined(<target>): every symbol the shared library uses must
# come from the libraries it links, so a call that runs up the floors fails
# when the library is linked, not when the program loads it. The fuzz build
# (clang) leaves the sanitizer runtimes to the executables, so shared libraries
# keep their sanitizer symbols open there.
function(korvalite_no_undefined target)
    if(NOT KORVALITE_FUZZ)
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
endfunction()

# korvalite_library(<name> [sources...]): one of the project's libraries.
function(korvalite_library name)
    add_library(${name} SHARED ${ARGN})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    korvalite_no_undefined(${name})
endfunction()

# The test programs and their support library keep line tables only (-g1):
# a failing test's stack still names functions, files and lines, and their
# sources compile about 30 % faster (on a sample of ten test sources), most
# of it in writing the debug information and in loading the precompiled
# header, which then holds less of it. The libraries keep full debug
# information.
set(KORVALITE_TEST_DEBUG_INFO $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)

# korvalite_test_own_display(<test>...): the tests start an X server of their
# own (see the test support's main) instead of sharing the suite's display:
# for tests whose windows take the keyboard focus, the pointer or the
# clipboard, which another test's window would take from them.
function(korvalite_test_own_display)
    set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT KORVALITE_TEST_OWN_DISPLAY=1)
endfunction()

# korvalite_add_test(<folder> <name> <sources...> [LIBS <libs...>])
# Builds tst_<folder>_<name> and registers it with CTest as <folder>.<name>.
# Every test runs in its own process with its own settings and log folders
# (the support library's main sees to that).
function(korvalite_add_test folder name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    string(REPLACE "/" "_" _folder_id "${folder}")
    set(_target tst_${_folder_id}_${name})
    add_executable(${_target} ${ARG_UNPARSED_ARGUMENTS})
    # The support library brings the model; a test of a higher floor links
    # that floor's library, and LIBS adds what else a test needs.
    set(_floor)
    if(folder MATCHES "^app($|/)")
        set(_floor korvalite_shell)
    elseif(folder MATCHES "^ui($|/)")
        set(_floor korvalite_ui)
    elseif(folder MATCHES "^editor($|/)")
        set(_floor korvalite_editor)
    endif()
    target_link_libraries(${_target} PRIVATE korvalite_test_support ${_floor} ${ARG_LIBS})
    target_compile_options(${_target} PRIVATE ${KORVALITE_TEST_DEBUG_INFO})
    if(KORVALITE_PCH)
        target_precompile_headers(${_target} REUSE_FROM korvalite_test_support)
        # The moc file of a test holds nothing (its moc output is included
        # by the test source) or a helper's moc output: loading the
        # precompiled header would cost it several times its own compiling.
        set_source_files_properties(
            ${CMAKE_CURRENT_BINARY_DIR}/${_target}_autogen/mocs_compilation.cpp
            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
    string(REPLACE "/" "." _folder_dot "${folder}")
    add_test(NAME ${_folder_dot}.${name} COMMAND ${_target})
    set_tests_properties(${_folder_dot}.${name} PROPERTIES
        TIMEOUT 300
        ENVIRONMENT "KORVALITE_LOOPBACK_ONLY=1;KORVALITE_TESTING=1;QT_LOGGING_RULES=qt.qpa.*=false")
    # The windows of the user-interface tests take the keyboard focus, the
    # pointer and the clipboard: each runs on an X server of its own, so they
    # run side by side without taking these from each other. They are the
    # longest tests, so they are started first (ctest starts tests by
    # decreasing cost) and the others fill the cores beside them.
    if(folder MATCHES "^ui($|/)")
        korvalite_test_own_display(${_folder_dot}.${name})
        set_tests_properties(${_folder_dot}.${name} PROPERTIES COST 1000)
    endif()
endfunction()
