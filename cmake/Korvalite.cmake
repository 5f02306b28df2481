# Build helpers shared by every folder.

# korvalite_no_undefined(<target>): the link rules of each of the project's
# shared libraries. Every symbol the library uses must come from the libraries
# it links, so a call that runs up the floors fails when the library is
# linked, not when the program loads it. The fuzz build (clang) leaves the
# sanitizer runtimes to the executables, so shared libraries keep their
# sanitizer symbols open there.
# A call from the library to one of its own functions goes straight to it
# (-Bsymbolic-functions) instead of through the table of calls the loader
# fills in, which costs an indirect jump per call; nothing of ours replaces
# a library's function from outside it. Data (type information, statics)
# stays shared across the libraries.
function(korvalite_no_undefined target)
    if(NOT KORVALITE_FUZZ)
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
endfunction()

# korvalite_library(<name> [sources...]): one of the project's libraries.
function(korvalite_library name)
    add_library(${name} SHARED ${ARGN})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    korvalite_no_undefined(${name})
endfunction()

# korvalite_test_own_display(<test>...): the tests start an X server of their
# own (see the test support's main) instead of sharing the suite's display:
# for tests whose windows take the keyboard focus, the pointer or the
# clipboard, which another test's window would take from them.
function(korvalite_test_own_display)
    set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT KORVALITE_TEST_OWN_DISPLAY=1)
endfunction()

# korvalite_test_displays(<test> <kind>): the test's own X server has several
# displays: "xorg" for Xorg's dummy driver, whose monitors xrandr switches,
# moves and makes primary; "screens:N" for N separate X screens (Xvfb).
function(korvalite_test_displays test kind)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT KORVALITE_TEST_OWN_DISPLAY=${kind})
    set_tests_properties(${test} PROPERTIES COST 1000)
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
    # A test's own source is compiled for compile time (-Og: about 15 % less
    # than -O2, on a third of the build's sources); the code it tests comes
    # from the libraries, built with the build type's flags.
    target_compile_options(${_target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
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
