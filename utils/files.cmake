target_sources(ondrel_obj PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FileUtilsPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileUtilsFolders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileUtilsOperations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileUtilsContent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileUtilsTools.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileUtilsVolumes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileUtilsDiskImages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileUtilsBundles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileUtilsPlist.cpp)
