# The library's layers: one object library per folder (the presentation folder holds two, the
# bridge and the desktop layer), each compiled against its own headers and the headers of the
# layers it names, and nothing else.
#
# A layer's headers are not found through the repository root. Each layer gets include roots of
# its own in the build tree, made at configure time, that hold links to its listed headers only:
#   <build>/layers/<target>/<folder>/<Header>.h      HEADERS: seen by the layer and by the
#                                                    layers that name it in DEPENDS
#   <build>/layers/<target>-own/<folder>/<Header>.h  OWN_HEADERS: seen by the layer alone
# so `#include "notification/Nimbrel.h"` compiles only in a layer that depends on the
# notification layer; anywhere else it is a missing file. DEPENDS gives a layer the HEADERS
# roots of the layers it names, and nothing passes on: a layer names every layer whose headers
# it includes, directly or through a header of another layer. (Only the include roots: the
# objects of every layer are linked by the library and the test archive, CMakeLists.txt.)
#
# Every quoted include of a layer's files names its folder ("utils/XMLParser.h"), which is
# checked as part of the build: a bare or relative name would be found beside the including file
# instead, past the include roots.
#
# ondrel_layer(<target> FOLDER <folder> [HEADERS <h>...] [OWN_HEADERS <h>...] SOURCES <cpp>...
#              [DEPENDS <layer>...] [LIBS <library>...])
function(ondrel_layer target)
  cmake_parse_arguments(ARG "" "FOLDER" "HEADERS;OWN_HEADERS;SOURCES;DEPENDS;LIBS" ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/layers/${target})
  set(own_root ${PROJECT_BINARY_DIR}/layers/${target}-own)
  foreach(kind IN ITEMS root own_root)
    file(REMOVE_RECURSE ${${kind}})
    file(MAKE_DIRECTORY ${${kind}}/${ARG_FOLDER})
  endforeach()
  foreach(header IN LISTS ARG_HEADERS)
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${ARG_FOLDER}/${header} SYMBOLIC)
  endforeach()
  foreach(header IN LISTS ARG_OWN_HEADERS)
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${own_root}/${ARG_FOLDER}/${header}
         SYMBOLIC)
  endforeach()

  add_library(${target} OBJECT ${ARG_SOURCES} ${ARG_HEADERS} ${ARG_OWN_HEADERS})
  target_include_directories(${target} PRIVATE ${root} ${own_root})
  foreach(layer IN LISTS ARG_DEPENDS)
    target_include_directories(${target} PRIVATE ${PROJECT_BINARY_DIR}/layers/${layer})
  endforeach()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${target} PRIVATE ONDREL_BUILDING_LIBRARY)
  ondrel_warnings(${target})

  # Every header compiled alone in the layer's place, so that a header no source of the layer
  # includes is held to the same roots (and is known to include what it needs). Once per
  # build kind is enough: not in the sanitizer builds.
  set(header_units "")
  foreach(header IN LISTS ARG_HEADERS ARG_OWN_HEADERS)
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/${target}-headers/${header}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${ARG_FOLDER}/${header}\"\n")
    list(APPEND header_units ${unit})
  endforeach()
  if(header_units AND NOT ONDREL_SANITIZE)
    add_library(${target}_headers OBJECT ${header_units})
    get_target_property(roots ${target} INCLUDE_DIRECTORIES)
    target_include_directories(${target}_headers PRIVATE ${roots})
    target_link_libraries(${target}_headers PRIVATE ${ARG_LIBS})
    target_compile_definitions(${target}_headers PRIVATE ONDREL_BUILDING_LIBRARY)
    ondrel_warnings(${target}_headers)
  endif()

  set(files ${ARG_SOURCES} ${ARG_HEADERS} ${ARG_OWN_HEADERS})
  list(TRANSFORM files PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  string(REPLACE ";" "$<SEMICOLON>" files_argument "${files}")
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.includes-checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} "-DFILES=${files_argument}" -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/OndrelCheckIncludes.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/OndrelCheckIncludes.cmake
    COMMENT "Checking the includes of ${target}" VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
endfunction()
