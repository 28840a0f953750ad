# The module frame and the MESHPORT module, built where the host loads it
# (bin/MESHPORT.arx beside cadhost), with a placeholder Help.chm beside it.
# Included from app/CMakeLists.txt; needs the import dialog's library, named
# by MESHPORT_IMPORT_DIALOG_LIB.
add_library(meshport_acadapp STATIC
    ${CMAKE_CURRENT_LIST_DIR}/acadappsoftware.cpp ${CMAKE_CURRENT_LIST_DIR}/modulerecord.cpp)
target_link_libraries(meshport_acadapp PUBLIC meshport_appid cadplatform)

add_library(MESHPORT MODULE
    ${CMAKE_CURRENT_LIST_DIR}/meshportapp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/meshportentry.cpp
    ${CMAKE_SOURCE_DIR}/import/importstlcommand.cpp)
target_link_libraries(MESHPORT PRIVATE meshport_acadapp ${MESHPORT_IMPORT_DIALOG_LIB}
    meshport_formats meshport_mesh cadplatform)
set_target_properties(MESHPORT PROPERTIES
    PREFIX "" SUFFIX ".arx" OUTPUT_NAME MESHPORT
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    INSTALL_RPATH "$ORIGIN/../lib")
file(WRITE ${CMAKE_BINARY_DIR}/bin/Help.chm "MESHPORT help\n")
install(TARGETS MESHPORT LIBRARY DESTINATION bin)
install(FILES ${CMAKE_BINARY_DIR}/bin/Help.chm DESTINATION bin)
