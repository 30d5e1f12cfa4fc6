// InstallLayout — where ondrel-host finds its parts, relative to the folder of the running
// program. The build tree mirrors the install tree, so one lookup serves both:
//
//   bin/ondrel-host                                 the program
//   <libdir>/libondrel.so.1 (and libondrel.so)      the extension
//   <libdir>/ondrel/libondrel-host.so               the host's in-process commands
//   <libdir>/ondrel/libondrel-host-config.so        the config command
//   share/ondrel/ondrel-applet                      the extension's folder (dictionaries, views)
//
// <libdir> is the build's CMAKE_INSTALL_LIBDIR (lib/<multiarch> on Debian with prefix /usr).
// Stateless; any thread.
#pragma once

#include <string>

namespace ondrel::host {

class InstallLayout {
 public:
  static constexpr char kCommandsModule[] = "libondrel-host.so";
  static constexpr char kConfigModule[] = "libondrel-host-config.so";
  static constexpr char kClientModule[] = "libondrel-host-client.so";

  // The folder of the running program (/proc/self/exe), "." when it cannot be read.
  static std::string ProgramFolder();
  // The extension: the versioned name when the development link is not installed.
  static std::string Library(std::string const& programFolder);
  // The private folder of the host's modules (and the extension's desktop module).
  static std::string ModuleFolder(std::string const& programFolder);
  static std::string AppletFolder(std::string const& programFolder);
};

}  // namespace ondrel::host
