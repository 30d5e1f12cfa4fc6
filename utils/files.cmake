target_sources(ondrel_obj PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FileUtilsPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileUtilsFolders.cpp)
