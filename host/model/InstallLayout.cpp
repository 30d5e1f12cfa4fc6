/*
 * Finds the running program's folder and derives the other paths from it through relative steps
 * that the build can override with the two macros.
 */
#include "host/model/InstallLayout.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#ifndef ONDREL_HOST_LIBDIR_FROM_BINDIR
#define ONDREL_HOST_LIBDIR_FROM_BINDIR "../lib"
#endif
#ifndef ONDREL_HOST_DATADIR_FROM_BINDIR
#define ONDREL_HOST_DATADIR_FROM_BINDIR "../share"
#endif

namespace ondrel::host {
namespace {

// The folder without "..": the path the loader and the tests see for what is in it.
std::string Resolved(std::string const& folder) {
  char resolved[PATH_MAX];
  // realpath fails for a folder that does not exist; the path then goes back with its ".." steps.
  return realpath(folder.c_str(), resolved) != nullptr ? std::string(resolved) : folder;
}

}  // namespace

std::string InstallLayout::ProgramFolder() {
  char self[PATH_MAX];
  // readlink writes no terminator, so the string is built from the returned length.
  ssize_t const n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    return ".";
  std::string const path(self, static_cast<size_t>(n));
  // "/usr/bin/ondrel-host" becomes "/usr/bin".
  return path.substr(0, path.rfind('/'));
}

std::string InstallLayout::Library(std::string const& programFolder) {
  std::string const folder = Resolved(programFolder + "/" + ONDREL_HOST_LIBDIR_FROM_BINDIR);
  std::string const link = folder + "/libondrel.so";
  std::string const versioned = link + ".1";
  // The versioned name is chosen only when it exists and the plain one does not; with neither
  // present the plain name is returned.
  return access(link.c_str(), F_OK) != 0 && access(versioned.c_str(), F_OK) == 0 ? versioned : link;
}

std::string InstallLayout::ModuleFolder(std::string const& programFolder) {
  return Resolved(programFolder + "/" + ONDREL_HOST_LIBDIR_FROM_BINDIR + "/ondrel");
}

std::string InstallLayout::AppletFolder(std::string const& programFolder) {
  return Resolved(programFolder + "/" + ONDREL_HOST_DATADIR_FROM_BINDIR + "/ondrel/ondrel-applet");
}

}  // namespace ondrel::host
