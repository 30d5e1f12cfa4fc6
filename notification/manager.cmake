target_sources(ondrel_obj PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Nimbrel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessagePlaceholders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TrayNotificationData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NotificationsFilter.cpp)
