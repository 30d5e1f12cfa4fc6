target_sources(ondrel_obj PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/NotificationController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GSProcessInfoAdditions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TrayNotificationEventHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NimbrelUtils.cpp)
