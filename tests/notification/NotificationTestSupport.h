// Test support for the notification service: a host that plays the preferences component,
// the localization component and the container; an XML reader built on libxml2 directly (so
// checks do not rest on the code under test); a recording notification controller; and a
// fixture that initializes the extension through the C entry points on a chosen platform road.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "extension/HostInterface.h"
#include "presentation/NotificationController.h"
#include "tests/support/TestHost.h"
#include "tests/support/XmlText.h"

namespace ondrel::testing {

// One element as libxml2 reads it: its name, its own text (direct text children joined) and
// its element children in document order.
struct Element {
  std::string name;
  std::string text;
  std::vector<Element> children;

  // The names and texts of the direct children, in order, as "name=text".
  std::vector<std::string> childSummary() const;
  Element const* child(std::string const& name) const;
};

// The document's root element; nullopt when the text is not a well-formed document.
std::optional<Element> ParseXml(std::string const& xml);

struct NotificationRequest {
  std::string iconType = "info";
  std::string title;
  std::string message;
  std::string onActionMessage;
  std::string context;
  bool contextHasLocalizationInfo = false;
  std::string receiverId, receiverVersion, receiverInstanceId;

  std::string xml() const;
};

// A localization request document, as a requester puts it into the context.
struct LocalizationRequest {
  std::string requestId, context;
  std::string titleKey, titleLabel, titleTranslatable;
  std::string messageKey, messageLabel, messageTranslatable;
  std::vector<std::string> replacements;
  bool withReplacements = true;

  std::string xml() const;
};

// Answers what the extension asks of its peers:
//  - "GetValue": the value set for the key, else the request's `default`;
//  - "LocalizeData": <localizedData><data>…</data></localizedData> for a known key, else
//    "<undefined/>";
//  - everything else: no reply.
class PeerHost : public TestHost {
 public:
  PeerHost();
  // nullopt: the preferences component gives no reply for this key.
  void SetPreference(std::string const& key, std::optional<std::string> value);
  void SetTranslation(std::string const& key, std::string const& text);

 private:
  std::optional<std::string> Answer(SentMessage const& message);

  std::mutex mTableMutex;
  std::map<std::string, std::optional<std::string>> mPreferences;
  std::map<std::string, std::string> mTranslations;
};

// What a RecordingController saw, shared with the test (the bridge owns the controller).
struct ControllerLog {
  struct Shown {
    std::optional<std::string> message, title;
    std::string icon;
    bool sticky = false;
    bool reflectOnClick = false;
  };
  struct Configured {
    std::string name;
    unsigned mode = 0;
    std::string style;
  };

  std::vector<std::string> calls;  // "init:<style>", "delegate:null", "delegate:set", "show"
  std::vector<Configured> configured;
  std::vector<Shown> shown;
  TrayNotificationDelegate* delegate = nullptr;
  bool failConfigure = false;
  int made = 0;
  NotificationControllerContext context;  // what the last controller was made with
  mutable std::mutex mutex;

  // Reports a click as the desktop controller does: to the delegate when the last notification
  // asked for it. False when no click could be reported.
  bool Click();
};

class RecordingController : public NotificationController {
 public:
  explicit RecordingController(std::shared_ptr<ControllerLog> log) : mLog(std::move(log)) {}
  bool initWithName(std::string const& name, unsigned mode, std::string const& nibName) override;
  void setDelegate(TrayNotificationDelegate* delegate) override;
  TrayNotificationDelegate* delegate() const override;
  void showMessage(std::optional<std::string> const& message,
                   std::optional<std::string> const& title, std::string const& icon, bool sticky,
                   bool reflectOnClick) override;

 private:
  std::shared_ptr<ControllerLog> mLog;
};

// Registers a factory that makes RecordingControllers writing to the returned log.
std::shared_ptr<ControllerLog> InstallRecordingFactory();

inline constexpr char kAppletID[] = "Nimbrel_CoreExt";
inline constexpr char kAppletVersion[] = "2.4";
inline constexpr char kAppletInstance[] = "nimbrel-main";
inline constexpr char kAppletDir[] = "/opt/ondrel/nimbrel";

// How one record the extension sent is addressed: always to version "1.0" of an applet, no
// target instance, no request identifier.
struct Envelope {
  std::string targetID;
  std::string sourceID, sourceVersion, sourceInstanceID;
  uint8_t isAsync = 0;
};
void ExpectEnvelope(SentMessage const& m, Envelope const& expected);

// Initializes the extension through `initialize` on the given platform version, with a fresh
// bridge and (unless told otherwise) a recording controller factory.
class NotificationFixture : public ::testing::Test {
 protected:
  void StartOn(std::string const& systemVersion, bool withFactory = true);
  void TearDown() override;

  // processMessage with the given command and payload; returns the reply text.
  std::string Process(std::string const& command, std::string const& payload);
  std::string Show(NotificationRequest const& request);
  std::string Click();

  std::vector<SentMessage> Forwards() const;
  std::vector<SentMessage> Clicks(std::string const& command) const;

  PeerHost host_;
  InitializationStructure init_{};
  std::shared_ptr<ControllerLog> controller_;
};

}  // namespace ondrel::testing
