/*
 * Loads the extension's shared library and forwards calls to its three entry points. load() must
 * succeed first: until then initialize() and finalize() answer false and processMessage() answers
 * nullopt, because each checks its own pointer. The handle that load() keeps is closed only when
 * the object goes.
 */
#include "host/runtime/ExtensionLibrary.h"

#include <dlfcn.h>

namespace ondrel::host {

ExtensionLibrary::~ExtensionLibrary() {
  if (mHandle != nullptr)
    dlclose(mHandle);
}

Result ExtensionLibrary::load(std::string const& path) {
  // Clears any earlier error, so that the text read after a failed dlopen belongs to this call.
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    char const* why = dlerror();
    return Result::Failure("cannot load the extension " + path + ": " +
                           (why != nullptr ? why : "unknown"));
  }
  auto* init = reinterpret_cast<decltype(&::initialize)>(dlsym(handle, "initialize"));
  auto* process = reinterpret_cast<decltype(&::processMessage)>(dlsym(handle, "processMessage"));
  auto* fin = reinterpret_cast<decltype(&::finalize)>(dlsym(handle, "finalize"));
  if (init == nullptr || process == nullptr || fin == nullptr) {
    dlclose(handle);
    return Result::Failure("cannot load the extension " + path +
                           ": it does not export initialize, processMessage and finalize");
  }
  // Stored only once all three symbols are found, so a failed load leaves the members as they
  // were.
  mHandle = handle;
  mInitialize = init;
  mProcessMessage = process;
  mFinalize = fin;
  return Result::Ok();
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
  // Copied before the release, since the library may free the buffer there.
  std::string text(reply);
  if (release != nullptr)
    release(reply);
  return text;
}

bool ExtensionLibrary::finalize(std::string const& argument) {
  return mFinalize != nullptr && mFinalize(argument.c_str());
}

}  // namespace ondrel::host
