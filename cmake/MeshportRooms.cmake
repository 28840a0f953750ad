# How a target of this tree is compiled. Nothing here is global: a target
# gets the tree's include root, warnings and floating-point rules by linking
# meshport_options, and the sanitizers by linking meshport_sanitize (the
# shared platform links it publicly, because whatever links a sanitized
# platform must bring the sanitizer runtime too).

# Headers are named from the root of the tree ("platform/db/dbcore.h"); which
# room may include which is not a matter of search paths but of the allowed
# edges that the include check reads (.ci/include-edges).
add_library(meshport_include_root INTERFACE)
target_include_directories(meshport_include_root INTERFACE ${PROJECT_SOURCE_DIR})

add_library(meshport_options INTERFACE)
target_compile_options(meshport_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    # The same source must give the same coordinates whatever the compiler
    # fuses: a vertex that is found again by comparing floats must compare
    # equal on every build.
    -ffp-contract=off)
# Modules are unloaded while the host runs; g++ marks inline variables as
# unique symbols, and a library that defines one can never be unmapped.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(meshport_options INTERFACE -fno-gnu-unique)
endif()
if(MESHPORT_WERROR)
    target_compile_options(meshport_options INTERFACE -Werror)
endif()

add_library(meshport_sanitize INTERFACE)
if(MESHPORT_SANITIZE)
    target_compile_options(meshport_sanitize INTERFACE
        -fsanitize=${MESHPORT_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(meshport_sanitize INTERFACE -fsanitize=${MESHPORT_SANITIZE})
endif()

# A room: compiled with the tree's options, its headers named from the root.
function(meshport_room target)
    target_link_libraries(${target} PUBLIC meshport_include_root PRIVATE meshport_options meshport_sanitize)
endfunction()

# A room whose code ends up in a module: compiled with hidden symbols, so a
# module exports only what it marks for export (its entry points). The
# platform's library keeps the default, because the host and every module
# link against what it declares.
function(meshport_module_code target)
    meshport_room(${target})
    set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# A program, test or benchmark of this tree: the tree's options, no room rules.
function(meshport_program target)
    target_link_libraries(${target} PRIVATE meshport_include_root meshport_options meshport_sanitize)
endfunction()

# A program in bin/ that links the support library, as a client extension
# does: it finds the library in the shared folder beside it, as well as the
# platform's libraries.
function(meshport_links_supportlib target)
    set_target_properties(${target} PROPERTIES
        INSTALL_RPATH "$ORIGIN/../lib;$ORIGIN/Common Files/Autodesk Shared")
endfunction()

# Every room must be there: a missing folder is a broken checkout, not an
# optional part.
macro(meshport_add_rooms)
    foreach(room ${ARGN})
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${room}/CMakeLists.txt)
            message(FATAL_ERROR "room ${room}/ is missing from ${CMAKE_CURRENT_SOURCE_DIR}")
        endif()
        add_subdirectory(${room})
    endforeach()
endmacro()
