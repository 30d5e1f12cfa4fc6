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
# The reference host's layers (host/, folders of two or three levels such as host/peers/prefs)
# are made the same way. They see no header of the library but extension/HostInterface.h, which
# has an include root of its own (ondrel_boundary, ondrel_header_root below), and they are
# checked with clang's thread-safety analysis (CHECK_THREAD_SAFETY,
# cmake/OndrelThreadSafety.cmake).
#
# ondrel_layer(<target> FOLDER <folder> [HEADERS <h>...] [OWN_HEADERS <h>...] SOURCES <cpp>...
#              [DEPENDS <layer>...] [LIBS <library>...] [DEFINES <definition>...]
#              [CHECK_THREAD_SAFETY])
function(ondrel_layer target)
  cmake_parse_arguments(ARG "CHECK_THREAD_SAFETY" "FOLDER" "HEADERS;OWN_HEADERS;SOURCES;DEPENDS;LIBS;DEFINES"
                        ${ARGN})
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
  target_compile_definitions(${target} PRIVATE ONDREL_BUILDING_LIBRARY ${ARG_DEFINES})
  ondrel_warnings(${target})
  if(ARG_CHECK_THREAD_SAFETY)
    ondrel_check_thread_safety(${target})
  endif()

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
    target_compile_definitions(${target}_headers PRIVATE ONDREL_BUILDING_LIBRARY ${ARG_DEFINES})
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

# An include root that holds links to some headers of a folder and nothing else, for layers that
# may see those headers only (DEPENDS <name>): ondrel_boundary gives the host
# extension/HostInterface.h alone.
#
# ondrel_header_root(<name> FOLDER <folder> HEADERS <h>...)
function(ondrel_header_root name)
  cmake_parse_arguments(ARG "" "FOLDER" "HEADERS" ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${ARG_FOLDER})
  foreach(header IN LISTS ARG_HEADERS)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${ARG_FOLDER}/${header} ${root}/${ARG_FOLDER}/${header}
         SYMBOLIC)
  endforeach()
endfunction()

# A program, test or module made of layers: it compiles against the headers of the layers it
# names (and their own headers, OWN), and links their objects.
#
# ondrel_layer_user(<target> [LAYERS <layer>...] [SEES <layer>...])
#   LAYERS: linked and seen; SEES: seen only (header-only roots such as ondrel_boundary).
function(ondrel_layer_user target)
  cmake_parse_arguments(ARG "" "" "LAYERS;SEES" ${ARGN})
  foreach(layer IN LISTS ARG_LAYERS ARG_SEES)
    target_include_directories(${target} PRIVATE ${PROJECT_BINARY_DIR}/layers/${layer})
  endforeach()
  target_link_libraries(${target} PRIVATE ${ARG_LAYERS})
endfunction()
