// The module is opened with RTLD_LOCAL: its symbols stay out of the process's global scope, and
// its own reference to libondrel.so resolves to the copy already loaded (by SONAME), so the log
// callback it reaches is this library's.
#include "presentation/DesktopModule.h"

#include <dlfcn.h>

#include <cstdlib>
#include <utility>

#include "extension/ExtensionLog.h"

namespace ondrel::internal {

DesktopModule::DesktopModule(std::string path) : mPath(std::move(path)) {}

DesktopModule& DesktopModule::process() {
  static DesktopModule* const module = new DesktopModule(defaultPath());
  return *module;
}

std::string DesktopModule::defaultPath() {
  if (char const* path = std::getenv(kPathVariable); path != nullptr && *path != '\0') {
    return path;
  }
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&DesktopModule::defaultPath), &info) != 0 &&
      info.dli_fname != nullptr) {
    std::string binary(info.dli_fname);
    if (std::string::size_type const slash = binary.rfind('/'); slash != std::string::npos) {
      return binary.substr(0, slash + 1) + kFolderName + "/" + kFileName;
    }
  }
  return kFileName;
}

void DesktopModule::load() {
  void* handle = dlopen(mPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    char const* error = dlerror();
    ExtensionLog(30, "DesktopModule", "desktop module %s not loaded: %s", mPath.c_str(),
                 error != nullptr ? error : "unknown error");
    return;
  }
  void* symbol = dlsym(handle, kEntryPointName);
  if (symbol == nullptr) {
    ExtensionLog(30, "DesktopModule", "desktop module %s has no entry point %s", mPath.c_str(),
                 kEntryPointName);
    return;
  }
  mEntry = reinterpret_cast<EntryPoint>(symbol);
  ExtensionLog(10, "DesktopModule", "desktop module %s loaded", mPath.c_str());
}

std::unique_ptr<NotificationController> DesktopModule::makeController(
    NotificationControllerContext const& context) {
  std::call_once(mLoaded, [this] { load(); });
  if (mEntry == nullptr) {
    return nullptr;
  }
  return std::unique_ptr<NotificationController>(mEntry(&context));
}

}  // namespace ondrel::internal
