#include "host/runtime/ExtensionLibrary.h"

#include <dlfcn.h>

namespace ondrel::host {

ExtensionLibrary::~ExtensionLibrary() {
  if (mHandle != nullptr)
    dlclose(mHandle);
}

bool ExtensionLibrary::load(std::string const& path) {
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    char const* why = dlerror();
    mError = "cannot load the extension " + path + ": " + (why != nullptr ? why : "unknown");
    return false;
  }
  auto* init = reinterpret_cast<decltype(&::initialize)>(dlsym(handle, "initialize"));
  auto* process = reinterpret_cast<decltype(&::processMessage)>(dlsym(handle, "processMessage"));
  auto* fin = reinterpret_cast<decltype(&::finalize)>(dlsym(handle, "finalize"));
  if (init == nullptr || process == nullptr || fin == nullptr) {
    mError = "cannot load the extension " + path +
             ": it does not export initialize, processMessage and finalize";
    dlclose(handle);
    return false;
  }
  mHandle = handle;
  mInitialize = init;
  mProcessMessage = process;
  mFinalize = fin;
  return true;
}

bool ExtensionLibrary::initialize(std::string const& argumentsXml, InitializationStructure& init) {
  return mInitialize != nullptr && mInitialize(argumentsXml.c_str(), &init);
}

std::optional<std::string> ExtensionLibrary::processMessage(HostMessage const& message) {
  if (mProcessMessage == nullptr)
    return std::nullopt;
  MessageStruct record = message.record();
  ReleaseFnPtr release = nullptr;
  char const* reply = mProcessMessage(&record, &release);
  if (reply == nullptr)
    return std::nullopt;
  std::string text(reply);
  if (release != nullptr)
    release(reply);
  return text;
}

bool ExtensionLibrary::finalize(std::string const& argument) {
  return mFinalize != nullptr && mFinalize(argument.c_str());
}

}  // namespace ondrel::host
