target_sources(ondrel_obj PRIVATE ${CMAKE_CURRENT_LIST_DIR}/PrefsManagerWrapperLocalConfig.cpp)
