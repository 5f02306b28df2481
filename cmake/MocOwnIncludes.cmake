# The automatic moc steps run moc through cmake/moc-own-includes.sh.in, which
# hands it the project's and Qt's include folders only (see there why).
# Include after Qt is found.
get_target_property(KORVALITE_QT_MOC Qt5::moc IMPORTED_LOCATION)
# The first of QtCore's include folders holds every Qt module's folder.
get_target_property(_qt_core_includes Qt5::Core INTERFACE_INCLUDE_DIRECTORIES)
list(GET _qt_core_includes 0 KORVALITE_QT_INCLUDE_ROOT)
string(REGEX REPLACE "/+$" "" KORVALITE_QT_INCLUDE_ROOT "${KORVALITE_QT_INCLUDE_ROOT}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/moc-own-includes.sh.in
    ${PROJECT_BINARY_DIR}/moc-own-includes.sh
    @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set_target_properties(Qt5::moc PROPERTIES IMPORTED_LOCATION ${PROJECT_BINARY_DIR}/moc-own-includes.sh)
