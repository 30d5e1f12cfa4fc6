# Installation: the library with its SONAME links, the public headers under include/ondrel/
# (still included as "utils/XMLParser.h" and so on), a CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS ondrel EXPORT OndrelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ondrel)
# The desktop layer, which libondrel.so loads on first use from the private folder ondrel/ beside
# itself (a module without SONAME, for no one else to link).
if(TARGET ondrel-desktop)
  install(TARGETS ondrel-desktop LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/ondrel
          COMPONENT runtime)
endif()

# Public headers: every header of the exported classes, by folder.
set(ONDREL_PUBLIC_HEADERS
  extension/Export.h extension/HostInterface.h extension/ClassFunctionMapper.h
  extension/MessageObject.h extension/ProcessMessageOutput.h extension/ExternalGatewayBase.h
  extension/ExternalGateway.h extension/ProcessMessageManager.h
  utils/UtilityExport.h utils/UtilityLogger.h utils/XMLParser.h utils/StringUtils.h utils/FileUtils.h
  prefs/PrefsManagerWrapper.h notification/NotificationsFilter.h)
foreach(header IN LISTS ONDREL_PUBLIC_HEADERS)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${header})
    get_filename_component(dir ${header} DIRECTORY)
    install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ondrel/${dir}
            COMPONENT development)
  endif()
endforeach()

# The library links its dependencies privately; a consumer needs only the headers' own includes
# (the C++ standard library) and the library itself.
set_target_properties(ondrel PROPERTIES EXPORT_NAME ondrel)
install(EXPORT OndrelTargets NAMESPACE Ondrel:: FILE OndrelTargets.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Ondrel COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/OndrelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/OndrelConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Ondrel)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OndrelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OndrelConfig.cmake ${PROJECT_BINARY_DIR}/OndrelConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Ondrel COMPONENT development)

# The pkg-config file names the prefix in force when installing (cmake --install --prefix P
# too), so that its folders are plain absolute paths, as pkg-config prints them: the template
# is made now with the folders below the prefix, the prefix is filled in at install time.
foreach(_dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_dir}}")
    set(ONDREL_PC_${_dir} "${CMAKE_INSTALL_${_dir}}")
  else()
    set(ONDREL_PC_${_dir} "\${prefix}/${CMAKE_INSTALL_${_dir}}")
  endif()
endforeach()
set(ONDREL_PC_PREFIX "@ONDREL_PC_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/cmake/ondrel.pc.in ${PROJECT_BINARY_DIR}/ondrel.pc.in @ONLY)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(_pc_folder "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
else()
  set(_pc_folder "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
install(CODE "
  set(ONDREL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(${PROJECT_BINARY_DIR}/ondrel.pc.in ${PROJECT_BINARY_DIR}/for-install/ondrel.pc
                 @ONLY)
  file(INSTALL DESTINATION \"${_pc_folder}\" TYPE FILE
       FILES ${PROJECT_BINARY_DIR}/for-install/ondrel.pc)
  " COMPONENT development)

# The reference host's manual page, made from its scdoc source, and its bash completion, installed
# where man and bash-completion look for them (tests/host/cli checks both against --help).
if(TARGET ondrel-host)
  find_program(ONDREL_SCDOC scdoc REQUIRED)
  set(ONDREL_MANUAL_PAGE ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_MANDIR}/man1/ondrel-host.1)
  add_custom_command(OUTPUT ${ONDREL_MANUAL_PAGE}
    COMMAND sh -c "\"$0\" <\"$1\" >\"$2\"" ${ONDREL_SCDOC}
            ${PROJECT_SOURCE_DIR}/host/ondrel-host.1.scd ${ONDREL_MANUAL_PAGE}
    DEPENDS ${PROJECT_SOURCE_DIR}/host/ondrel-host.1.scd
    COMMENT "Making the manual page of ondrel-host" VERBATIM)
  add_custom_target(ondrel_manual_page ALL DEPENDS ${ONDREL_MANUAL_PAGE})
  install(FILES ${ONDREL_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/host/ondrel-host.bash RENAME ondrel-host
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT runtime)
endif()
