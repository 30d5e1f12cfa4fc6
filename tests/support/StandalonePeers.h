// A minimal host for benchmarks and fuzz targets (no test framework): answers "GetValue" with
// "true", "LocalizeData" from a small fixed table ("<undefined/>" otherwise), and counts the
// container forwards and everything else. Replies are constant texts (no release function).
// The send callback may be called on any thread.
#pragma once

#include <atomic>
#include <cstring>
#include <string>

#include "extension/HostInterface.h"
#include "tests/support/XmlText.h"

namespace ondrel::testing::peers {

inline std::atomic<long> gForwards{0};
inline std::atomic<long> gOthers{0};

inline char const* TranslationFor(char const* xml) {
  // The key is the text of the localize document's one <data> element.
  char const* open = xml != nullptr ? std::strstr(xml, "<data>") : nullptr;
  if (open == nullptr)
    return "<undefined/>";
  open += 6;
  char const* close = std::strstr(open, "</data>");
  if (close == nullptr)
    return "<undefined/>";
  std::string const key(open, static_cast<std::size_t>(close - open));
  if (key == "$$$/TAVO/vesk/title.update") {
    return "<localizedData><data>Mise à jour disponible</data></localizedData>";
  }
  if (key == "$$$/TAVO/vesk/msg.count") {
    return "<localizedData><data>%1 fichiers sur %2 sont prêts</data></localizedData>";
  }
  return "<undefined/>";
}

inline char const* Send(MessageStruct* record, ReleaseFnPtr* release) {
  if (release != nullptr)
    *release = nullptr;
  if (record == nullptr || record->message == nullptr)
    return nullptr;
  if (std::strcmp(record->message, "GetValue") == 0)
    return "true";
  if (std::strcmp(record->message, "LocalizeData") == 0)
    return TranslationFor(record->xmlData);
  if (std::strcmp(record->message, "SendMsgtoNotificationCenter") == 0) {
    ++gForwards;
  } else {
    ++gOthers;
  }
  return nullptr;
}

inline InitializationStructure Record() {
  InitializationStructure init{};
  init.sendMessageFnPtr = &Send;
  init.logMessageFnPtr = nullptr;
  return init;
}

inline char const* const kArguments =
    "<CommandLineArguments><appletID>Nimbrel_CoreExt</appletID><appletVersion>1.0"
    "</appletVersion><appletInstanceID>main</appletInstanceID><appletDIR>/opt/ondrel/nimbrel"
    "</appletDIR><isHighDPI>0</isHighDPI></CommandLineArguments>";

// Calls processMessage once and releases the reply; returns whether the reply was "Success".
inline bool Process(char const* command, std::string const& payload) {
  MessageStruct record{};
  record.structVersion = 2;
  record.targetType = "Applet";
  record.targetID = "Nimbrel_CoreExt";
  record.targetVersion = "1.0";
  record.targetInstanceID = "";
  record.sourceID = "Requester";
  record.sourceVersion = "1.0";
  record.sourceInstanceID = "";
  record.message = command;
  record.xmlData = payload.c_str();
  record.requestID = "";
  ReleaseFnPtr release = nullptr;
  char const* reply = processMessage(&record, &release);
  bool const success = reply != nullptr && std::strcmp(reply, "Success") == 0;
  if (release != nullptr)
    release(reply);
  return success;
}

}  // namespace ondrel::testing::peers
