# Every project header compiles on its own. A source that includes its own
# header first already shows that: the house style asks for that order in
# every source. The other headers (those without such a source) get one
# generated source each, holding nothing but that header's include. A header
# that leans on what its includers happened to include before it fails here,
# in the ordinary build, rather than in a build with other settings.
#
# korvalite_header_check(<target>... ): checks the headers listed in the
# sources of the given targets. Call it once every folder has added its
# sources.
# Sets <out> when the source beside <header> (same name, ".cpp") is among
# <compiled> (absolute paths) and its first include is the header.
function(_korvalite_header_stands_in_its_source header relative compiled out)
    set(${out} FALSE PARENT_SCOPE)
    string(REGEX REPLACE "\\.h$" ".cpp" _cpp "${header}")
    if(NOT _cpp IN_LIST ${compiled})
        return()
    endif()
    file(STRINGS ${_cpp} _first REGEX "^[ \t]*#[ \t]*include" LIMIT_COUNT 1)
    if(_first MATCHES "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\"" AND CMAKE_MATCH_1 STREQUAL relative)
        set(${out} TRUE PARENT_SCOPE)
    endif()
endfunction()

function(korvalite_header_check)
    set(_out_dir ${PROJECT_BINARY_DIR}/header-check)
    set(_sources)
    set(_autogen_dirs)
    foreach(_target IN LISTS ARGN)
        get_target_property(_target_sources ${_target} SOURCES)
        get_target_property(_target_dir ${_target} SOURCE_DIR)
        get_target_property(_target_binary_dir ${_target} BINARY_DIR)
        # Forms compiled by uic land in the target's own folder of generated
        # headers ("ui_surfacetab.h").
        list(APPEND _autogen_dirs ${_target_binary_dir}/${_target}_autogen/include)
        set(_compiled)
        foreach(_source IN LISTS _target_sources)
            if(_source MATCHES "\\.cpp$")
                if(NOT IS_ABSOLUTE "${_source}")
                    set(_source ${_target_dir}/${_source})
                endif()
                list(APPEND _compiled ${_source})
            endif()
        endforeach()
        foreach(_source IN LISTS _target_sources)
            if(NOT _source MATCHES "\\.h$")
                continue()
            endif()
            if(NOT IS_ABSOLUTE "${_source}")
                set(_source ${_target_dir}/${_source})
            endif()
            file(RELATIVE_PATH _relative ${PROJECT_SOURCE_DIR} ${_source})
            if(_relative MATCHES "^\\.\\.")
                continue()
            endif()
            _korvalite_header_stands_in_its_source(${_source} ${_relative} _compiled _proven)
            if(_proven)
                continue()
            endif()
            string(REGEX REPLACE "[/.]" "_" _name "${_relative}")
            set(_check ${_out_dir}/${_name}.cpp)
            set(_text "#include \"${_relative}\"\n")
            # Written only when it changes, so that a re-configure rebuilds nothing.
            if(EXISTS ${_check})
                file(READ ${_check} _old)
            else()
                set(_old "")
            endif()
            if(NOT _old STREQUAL _text)
                file(WRITE ${_check} "${_text}")
            endif()
            list(APPEND _sources ${_check})
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES _sources)

    add_library(korvalite_header_check OBJECT ${_sources})
    set_target_properties(korvalite_header_check PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    # Only whether it compiles counts: no optimiser, no debug information.
    target_compile_options(korvalite_header_check PRIVATE -O0 -g0)
    # The include paths and definitions of the libraries the headers belong
    # to; nothing is linked.
    foreach(_target IN LISTS ARGN)
        target_include_directories(korvalite_header_check PRIVATE
            $<TARGET_PROPERTY:${_target},INCLUDE_DIRECTORIES>)
        target_compile_definitions(korvalite_header_check PRIVATE
            $<TARGET_PROPERTY:${_target},COMPILE_DEFINITIONS>)
        # After the library, whose automatic steps write the uic headers.
        add_dependencies(korvalite_header_check ${_target})
    endforeach()
    target_include_directories(korvalite_header_check PRIVATE ${PROJECT_SOURCE_DIR} ${_autogen_dirs})
    # Qt's compile flags (-fPIC, the module definitions) come with the modules.
    target_link_libraries(korvalite_header_check PRIVATE Qt5::Widgets Qt5::OpenGL Qt5::Network Qt5::Xml)
endfunction()
