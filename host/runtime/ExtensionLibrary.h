// ExtensionLibrary — the extension loaded with dlopen and its three entry points
// (extension/HostInterface.h). load() resolves everything or nothing; the library stays loaded
// until the object is destroyed. Call from one thread at a time, as the boundary requires for
// initialize and finalize.
#pragma once

#include <optional>
#include <string>

#include "extension/HostInterface.h"
#include "host/model/HostMessage.h"
#include "host/model/Result.h"

namespace ondrel::host {

class ExtensionLibrary {
 public:
  ExtensionLibrary() = default;
  ~ExtensionLibrary();
  ExtensionLibrary(ExtensionLibrary const&) = delete;
  ExtensionLibrary& operator=(ExtensionLibrary const&) = delete;

  // A failure names the path and the loader's reason.
  Result load(std::string const& path);

  [[nodiscard]] bool initialize(std::string const& argumentsXml, InitializationStructure& init);
  // The reply text (copied, and handed back to the library when it asks for that); nullopt
  // when the library answers null.
  std::optional<std::string> processMessage(HostMessage const& message);
  [[nodiscard]] bool finalize(std::string const& argument);

 private:
  void* mHandle = nullptr;
  decltype(&::initialize) mInitialize = nullptr;
  decltype(&::processMessage) mProcessMessage = nullptr;
  decltype(&::finalize) mFinalize = nullptr;
};

}  // namespace ondrel::host
