// PreferencesPeer — the preferences component "ZelPrefs_CoreExt" as the host provides it: reads
// a preferences request document (root "zelprefs") and answers it from a PreferencesStore.
//
// Commands and replies:
//   "GetValue"   the value as bare text, or the request's default when it is not set;
//   "SetValue"   "Success" (persist "true": pending until "Save"; otherwise for this process);
//   "Save"       "Success" once the application's pending values are durable;
//   "ClearPrefCache"  no reply; the next reads go to the database again;
//   "GetLocalConfigXmlPath"  <localConfig><output>PATH</output></localConfig>, PATH being
//                ZelConfig.xml in the configuration folder (the file need not exist).
// encrypted "true" stores the value sealed; global "true" uses the scope shared by all
// applications. A request that is not a zelprefs document gets no reply. A storage failure
// gets no reply (Save: "Failure") and is kept in failure() for the host to report.
// Not synchronized: the host serializes calls.
#pragma once

#include <optional>
#include <string>

#include "host/peers/prefs/PreferencesStore.h"

namespace ondrel::host {

class PreferencesPeer {
 public:
  PreferencesPeer(PreferencesStore& store, std::string configFolder);

  // The reply text, or nullopt for no reply.
  std::optional<std::string> handle(std::string const& command, std::string const& request);

  // Empty while every request so far was served.
  std::string const& failure() const { return mFailure; }

 private:
  PreferencesStore& mStore;
  std::string mConfigFolder;
  std::string mFailure;
};

}  // namespace ondrel::host
