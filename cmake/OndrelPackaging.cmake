# Debian packages of this build: libondrel1 (the library with its private desktop module),
# libondrel-dev and ondrel-host, split from the install by debhelper with the rules in debian/.
# `cmake --build build/release --target debs` puts them in build/release/debs; the build must be
# configured with CMAKE_INSTALL_PREFIX=/usr (the release preset is). scripts/package-test.sh
# checks them with lintian, installs, uses and removes them.
add_custom_target(debs
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-debs.sh ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/debs
  USES_TERMINAL VERBATIM)
# What the install takes from the build.
foreach(_installed ondrel ondrel-desktop ondrel-host-installed ondrel_applet_files
                   ondrel_manual_page)
  if(TARGET ${_installed})
    add_dependencies(debs ${_installed})
  endif()
endforeach()
