// Loads arbitrary bytes as the local configuration file through the preferences client's
// public entry (the path comes from a "GetLocalConfigXmlPath" answer, as from the host):
// a file that does not load leaves every lookup at its default, and loading the same file
// again changes no answer.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "extension/ExternalGatewayBase.h"
#include "prefs/PrefsManagerWrapper.h"

namespace {

std::string gReply;

char const* Send(MessageStruct* record, ReleaseFnPtr* release) {
  if (release != nullptr)
    *release = nullptr;
  if (record != nullptr && record->message != nullptr &&
      std::strcmp(record->message, "GetLocalConfigXmlPath") == 0) {
    return gReply.c_str();
  }
  return nullptr;
}

std::string const& ConfigPath() {
  static std::string const path = [] {
    char const* base = std::getenv("TMPDIR");
    std::string folder = std::string(base != nullptr ? base : "/tmp") + "/ondrel-fuzz-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr)
      std::abort();
    return folder + "/ZelConfig.xml";
  }();
  static bool const cleanedUpAtExit = std::atexit([] {
                                        std::remove(path.c_str());
                                        rmdir(path.substr(0, path.rfind('/')).c_str());
                                      }) == 0;
  (void)cleanedUpAtExit;
  return path;
}

char const* const kUrls[] = {"http://host0.example.com/a?b=c", "https://example.org", "ftp://x:21/",
                             ""};

struct Answers {
  std::string urls[std::size(kUrls)];
  std::string property;
  bool operator==(Answers const&) const = default;
};

// What every lookup gives without a configuration: the URL itself, the default value.
Answers const kDefaults{{kUrls[0], kUrls[1], kUrls[2], kUrls[3]}, "default"};

Answers Ask(PrefsManagerWrapper& prefs) {
  Answers a;
  for (std::size_t i = 0; i < std::size(kUrls); ++i)
    a.urls[i] = prefs.getRedirectionUrl(kUrls[i]);
  a.property = prefs.getNamespaceProperty("ns0", "key0", "default");
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::string const& path = ConfigPath();
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr)
    std::abort();
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  gReply = "<localConfig><output>" + path + "</output></localConfig>";

  InitializationStructure init{};
  init.sendMessageFnPtr = &Send;
  ExternalGatewayBase gateway;
  gateway.registerHost(&init);
  PrefsManagerClientInfo info{"Fuzz", "1.0", "1", "ZelPrefs_CoreExt", "1.0", "com.ondrel.suite",
                              false};
  PrefsManagerWrapper prefs(&gateway, info);
  if (!prefs.initLocalConfig()) {
    if (Ask(prefs) != kDefaults)
      std::abort();
    return 0;
  }
  Answers const first = Ask(prefs);
  if (!prefs.initLocalConfig() || Ask(prefs) != first)
    std::abort();
  return 0;
}
