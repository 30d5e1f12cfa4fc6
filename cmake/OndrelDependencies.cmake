# The Debian packages the library builds on, gathered in one interface target.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
# libutf8proc.pc reports an older version than the library: no version check.
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
# Boost.Regex header-only (1.76 and later): no libboost_regex, and with it no ICU i18n library,
# to load at start.
find_package(Boost 1.81 REQUIRED CONFIG)
pkg_check_modules(SYSTEMD IMPORTED_TARGET libsystemd)

add_library(ondrel_deps INTERFACE)
target_link_libraries(ondrel_deps INTERFACE
  PkgConfig::LIBXML2 PkgConfig::ZLIB PkgConfig::UUID PkgConfig::PLIST PkgConfig::UTF8PROC
  Boost::headers Threads::Threads ${CMAKE_DL_LIBS})
# sd-login is loaded at the first console-user lookup, not linked: libsystemd brings six more
# shared objects (libgcrypt, libzstd, liblz4, libcap, ...) into every host at start.
if(SYSTEMD_FOUND)
  target_include_directories(ondrel_deps INTERFACE ${SYSTEMD_INCLUDE_DIRS})
  target_compile_definitions(ondrel_deps INTERFACE ONDREL_HAVE_SD_LOGIN=1)
endif()

if(ONDREL_WITH_DESKTOP)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
  # The panel's place on Wayland compositors (the wlr layer shell).
  pkg_check_modules(GTK_LAYER_SHELL REQUIRED IMPORTED_TARGET gtk-layer-shell-0>=0.6)
  # Only the desktop layer (libondrel-desktop.so) links GTK, GIO and the layer shell.
  add_library(ondrel_desktop_deps INTERFACE)
  target_link_libraries(ondrel_desktop_deps INTERFACE
    PkgConfig::GTK3 PkgConfig::GIO PkgConfig::GTK_LAYER_SHELL)
  target_compile_definitions(ondrel_deps INTERFACE ONDREL_WITH_DESKTOP=1)
endif()
