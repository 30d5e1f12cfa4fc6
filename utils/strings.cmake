target_sources(ondrel_obj PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/StringUtilsConversions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StringUtilsText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StringUtilsBase64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StringUtilsUrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StringUtilsRegex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StringUtilsUnicode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StringUtilsGzip.cpp)
