# A Debian package built with CPack: `cpack -G DEB` in a release build folder configured with
# -DCMAKE_INSTALL_PREFIX=/usr. One package, `ondrel`, holds the library, its headers, the
# reference host and the shared resources; its dependencies are computed from the binaries.
set(CPACK_PACKAGE_NAME ondrel)
set(CPACK_PACKAGE_VENDOR "Ondrel")
set(CPACK_PACKAGE_CONTACT "Ondrel developers <dev@ondrel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop notification extension, its utility library and reference host")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "dbus")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dunst | notification-daemon, libsystemd0")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
