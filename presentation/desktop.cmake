# The desktop presentation: GTK panel and views, the notification thread, the desktop
# notification service client and the controller. Built only with the desktop (GTK/GDBus); the
# 32-bit build has none of it and the bridge then gets no controller.
#
# The layer is the module libondrel-desktop.so, in the private folder ondrel/ beside libondrel.so,
# which loads it on first use (DesktopModule); libondrel.so itself does not link GTK. Its objects are compiled once into
# ondrel_desktop_obj: the module links them, and ondrel_testing carries them too, so that tests
# and benchmarks reach the layer's classes directly.
if(ONDREL_WITH_DESKTOP)
  target_sources(ondrel_obj PRIVATE ${CMAKE_CURRENT_LIST_DIR}/DesktopModule.cpp)

  add_library(ondrel_desktop_obj OBJECT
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
  target_include_directories(ondrel_desktop_obj PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  set_target_properties(ondrel_desktop_obj PROPERTIES
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(ondrel_desktop_obj PRIVATE ONDREL_BUILDING_LIBRARY)
  ondrel_warnings(ondrel_desktop_obj)
  target_link_libraries(ondrel_desktop_obj PUBLIC ondrel_deps ondrel_desktop_deps)

  # The module: the layer, its entry point, and the stateless version comparison it decides by.
  # It links libondrel.so for the log callback and the manager's exported members; the manager
  # itself comes through the entry point. nodelete: GTK types cannot be registered twice.
  set(_module_map ${CMAKE_CURRENT_BINARY_DIR}/ondrel-desktop.map)
  file(WRITE ${_module_map} "{\n  global:\n    ondrel_desktop_make_controller;\n  local:\n    *;\n};\n")
  add_library(ondrel-desktop MODULE
    $<TARGET_OBJECTS:ondrel_desktop_obj>
    ${CMAKE_CURRENT_LIST_DIR}/DesktopModuleEntry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GSProcessInfoAdditions.cpp)
  set_target_properties(ondrel-desktop PROPERTIES
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/ondrel
    LINK_DEPENDS ${_module_map}
    # No RUNPATH, in the build tree too: libondrel.so, the one library not in the system's
    # folders, is loaded before the module (it loads it). An RPATH that CMake edits at install
    # is padded with empty entries, which the dynamic loader reads as the current directory.
    BUILD_WITH_INSTALL_RPATH ON)
  target_compile_definitions(ondrel-desktop PRIVATE ONDREL_BUILDING_LIBRARY)
  ondrel_warnings(ondrel-desktop)
  target_link_libraries(ondrel-desktop PRIVATE ondrel ondrel_deps ondrel_desktop_deps)
  target_link_options(ondrel-desktop PRIVATE
    -Wl,--version-script=${_module_map}
    -Wl,--exclude-libs,ALL -Wl,-z,nodelete)
  # As for the library: clang's sanitizer runtime lives only in the executable.
  if(NOT (ONDREL_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(ondrel-desktop PRIVATE -Wl,-z,defs)
  endif()

  # Programs that link the layer in get the desktop controller registered at start.
  add_library(ondrel_desktop_linked_in OBJECT ${CMAKE_CURRENT_LIST_DIR}/DesktopModuleLinkedIn.cpp)
  ondrel_warnings(ondrel_desktop_linked_in)
  target_link_libraries(ondrel_desktop_linked_in PUBLIC ondrel_testing)
endif()
