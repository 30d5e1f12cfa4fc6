target_sources(ondrel_obj PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/XMLParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XMLParserBuild.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XMLErrorCapture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XMLFileWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XMLInputLimits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XMLLooseNodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XMLNodeText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XMLPathWalk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XMLThreadContexts.cpp)
