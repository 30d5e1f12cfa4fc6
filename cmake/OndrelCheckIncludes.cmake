# cmake -DFILES=<file;...> -DSTAMP=<file> -P OndrelCheckIncludes.cmake
# Fails when a quoted include of one of the files does not name its folder as
# "<folder>/<Name>.h", the folder being the whole path from the repository root
# ("utils/XMLParser.h", "host/peers/prefs/SecretBox.h"; see cmake/OndrelLayers.cmake); touches
# STAMP otherwise.
set(bad "")
foreach(file IN LISTS FILES)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" name "${line}")
    if(NOT name MATCHES "^[a-z0-9]+(/[a-z0-9]+)*/[A-Za-z0-9_]+\\.h$")
      string(APPEND bad "\n  ${file}: #include \"${name}\"")
    endif()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "An include of a layer names no folder (write \"<folder>/<Name>.h\"):${bad}")
endif()
file(TOUCH ${STAMP})
