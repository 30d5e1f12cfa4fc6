// The wrapper talks to the preferences peer through an ExternalGatewayBase whose send callback
// is a plain function; the one peer it reaches lives for the duration of Run. The XML wrapper's
// error lines of the load are caught by a logger of this command so that the reason can be
// shown; the host's other commands keep the utility logger as it was.
#include "host/config/ConfigCommand.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "extension/ExternalGatewayBase.h"
#include "host/model/HostConfig.h"
#include "host/model/HostMessage.h"
#include "host/peers/prefs/PreferencesLocation.h"
#include "host/peers/prefs/PreferencesPeer.h"
#include "host/peers/prefs/PreferencesStore.h"
#include "prefs/PrefsManagerWrapper.h"
#include "utils/UtilityLogger.h"

namespace ondrel::host {
namespace {

constexpr int kErrorLevel = 40;

PreferencesPeer* gPeer = nullptr;

char const* Send(MessageStruct* record, ReleaseFnPtr* release) {
  if (release != nullptr)
    *release = nullptr;
  if (record == nullptr || gPeer == nullptr)
    return nullptr;
  HostMessage const message = HostMessage::FromRecord(*record);
  if (message.targetID != "ZelPrefs_CoreExt")
    return nullptr;
  auto const reply = gPeer->handle(message.message, message.xmlData);
  return reply ? HandOverReply(*reply, release) : nullptr;
}

// Keeps the error lines (level 40 and above) of the utility code, formatted.
class ErrorLines : public ArvoUtils::UtilityLogger {
 public:
  void LogMessage(int level, char const*, char const*, char const* format, va_list args) override {
    if (level < kErrorLevel || format == nullptr)
      return;
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    if (!mText.empty())
      mText += "; ";
    mText += line;
  }
  std::string const& text() const { return mText; }

 private:
  std::string mText;
};

// Installs `logger` as the process-wide utility logger for the life of this object.
class ScopedUtilityLogger {
 public:
  explicit ScopedUtilityLogger(ArvoUtils::UtilityLogger* logger) {
    ArvoUtils::SetLogger(nullptr, logger);
  }
  ~ScopedUtilityLogger() { ArvoUtils::SetLogger(nullptr, nullptr); }
  ScopedUtilityLogger(ScopedUtilityLogger const&) = delete;
  ScopedUtilityLogger& operator=(ScopedUtilityLogger const&) = delete;
};

int BadUsage(FILE* err, char const* problem) {
  std::fprintf(err, "ondrel-host: %s\n%s", problem, ConfigCommand::Usage().c_str());
  return 2;
}

}  // namespace

std::string ConfigCommand::Usage() {
  return "Usage: ondrel-host config redirect URL\n"
         "Prints what URL is redirected to with the local configuration\n"
         "$XDG_CONFIG_HOME/ondrel/ZelConfig.xml (the URL itself when nothing applies).\n";
}

int ConfigCommand::Run(std::vector<std::string> const& args, FILE* out, FILE* err) {
  if (args.size() < 2 || args[1] != "redirect")
    return BadUsage(err,
                    args.size() < 2 ? "config needs a subcommand" : "unknown config subcommand");
  if (args.size() != 3)
    return BadUsage(err, args.size() < 3 ? "config redirect needs a URL" : "too many arguments");
  std::string const& url = args[2];

  std::string const folder = PreferencesLocation::Folder();
  // The file need not exist: without one, nothing is redirected.
  if (access((folder + "/ZelConfig.xml").c_str(), F_OK) != 0 && errno == ENOENT) {
    std::fprintf(out, "%s\n", url.c_str());
    return 0;
  }
  // Never opened: the peer answers "GetLocalConfigXmlPath" without the database.
  PreferencesStore store;
  PreferencesPeer peer(store, folder);
  gPeer = &peer;
  InitializationStructure init{};
  init.sendMessageFnPtr = &Send;
  ExternalGatewayBase gateway;
  gateway.registerHost(&init);
  HostConfig const identity;
  PrefsManagerClientInfo info{identity.appletID,
                              identity.appletVersion,
                              identity.appletInstanceID,
                              "ZelPrefs_CoreExt",
                              "1.0",
                              PreferencesLocation::SuiteAppID(),
                              false};
  PrefsManagerWrapper prefs(&gateway, info);

  ErrorLines errors;
  bool loaded = false;
  {
    ScopedUtilityLogger scope(&errors);
    loaded = prefs.initLocalConfig();
  }
  gPeer = nullptr;
  if (!loaded) {
    std::fprintf(err, "ondrel-host: cannot load the local configuration %s/ZelConfig.xml%s%s\n",
                 folder.c_str(), errors.text().empty() ? "" : ": ", errors.text().c_str());
    return 1;
  }
  std::fprintf(out, "%s\n", prefs.getRedirectionUrl(url).c_str());
  return 0;
}

}  // namespace ondrel::host
