// DesktopModule — the desktop presentation layer (GTK panel and views, the notification thread,
// the desktop notification service client and TrayNotificationController) as a module of its
// own, libondrel-desktop.so, loaded the first time a controller is asked for. A host that stays
// on the notification-centre road never loads GTK.
//
// The module is looked up in $ONDREL_DESKTOP_MODULE when that is set and not empty, otherwise as
// ondrel/libondrel-desktop.so below the folder of the binary this code is linked into
// (libondrel.so when it runs inside the library): a private folder, since the module is no
// library of its own for others to link (it has no SONAME), in the build tree and installed.
// The module links libondrel.so for the log callback; everything else it needs of the library
// (the extension's resource folder, the platform-version comparison) comes through the one C
// entry point below, in the context the bridge gives; it holds no state of the library's own.
//
// Entry point of the module (C linkage, the only symbol it exports):
//   NotificationController* ondrel_desktop_make_controller(
//       NotificationControllerContext const* context);
// It returns a new desktop controller, owned by the caller, or null when it can make none (no
// display, or no context). The controller keeps copies of the context's functions.
//
// A module that is missing, cannot be loaded or lacks the entry point gives no controller; the
// failure is logged once, through the extension's log callback. A loaded module is never
// unloaded (it registers GTK types, which cannot be registered twice).
//
// Threads: makeController may be called from any thread; the first call loads the module (and
// concurrent first calls wait for it), later calls reuse the result of that one attempt.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "presentation/NotificationController.h"

namespace ondrel::internal {

class DesktopModule {
 public:
  static constexpr char const* kFileName = "libondrel-desktop.so";
  static constexpr char const* kFolderName = "ondrel";
  static constexpr char const* kPathVariable = "ONDREL_DESKTOP_MODULE";
  static constexpr char const* kEntryPointName = "ondrel_desktop_make_controller";
  using EntryPoint = NotificationController* (*)(NotificationControllerContext const* context);

  // A module at `path`, loaded at the first makeController.
  explicit DesktopModule(std::string path);
  DesktopModule(DesktopModule const&) = delete;
  DesktopModule& operator=(DesktopModule const&) = delete;

  // The process's module: defaultPath(). Never destroyed.
  static DesktopModule& process();

  // $ONDREL_DESKTOP_MODULE when set and not empty; otherwise kFolderName/kFileName below the
  // folder of the binary this code is part of; kFileName alone when that folder cannot be found.
  static std::string defaultPath();

  // A new controller from the module's entry point, given `context`; null when the module
  // cannot be loaded or makes none.
  std::unique_ptr<NotificationController> makeController(
      NotificationControllerContext const& context);

  std::string const& path() const { return mPath; }

 private:
  void load();

  std::string const mPath;
  std::once_flag mLoaded;
  EntryPoint mEntry = nullptr;
};

}  // namespace ondrel::internal
