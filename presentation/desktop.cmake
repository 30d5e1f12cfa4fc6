# The desktop presentation: GTK panel and views, the notification thread, the desktop
# notification service client and the controller. Built only with the desktop (GTK/GDBus); the
# 32-bit build has none of it and the bridge then gets no controller.
if(ONDREL_WITH_DESKTOP)
  target_sources(ondrel_obj PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/DesktopNotificationService.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GtkThread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GtkTrayPanel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NotificationThread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SibImage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrayNotificationCenter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrayNotificationController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrayNotificationUserInfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrayNotificationCorvaneView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrayNotificationCorvaneView20.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrayNotificationView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrayPanelGeometry.cpp)
endif()
