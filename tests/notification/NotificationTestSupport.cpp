#include "tests/notification/NotificationTestSupport.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>

#include "presentation/NimbrelUtils.h"

namespace ondrel::testing {
namespace {

Element Convert(xmlNode* node) {
  Element element;
  element.name = reinterpret_cast<char const*>(node->name);
  for (xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) {
      element.children.push_back(Convert(child));
    } else if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      element.text += reinterpret_cast<char const*>(child->content);
    }
  }
  return element;
}

std::string Tag(std::string const& name, std::string const& text) {
  return "<" + name + ">" + EscapeXmlText(text) + "</" + name + ">";
}

}  // namespace

std::vector<std::string> Element::childSummary() const {
  std::vector<std::string> out;
  for (auto const& c : children)
    out.push_back(c.name + "=" + c.text);
  return out;
}

Element const* Element::child(std::string const& childName) const {
  for (auto const& c : children) {
    if (c.name == childName)
      return &c;
  }
  return nullptr;
}

std::optional<Element> ParseXml(std::string const& xml) {
  xmlDocPtr doc =
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr)
    return std::nullopt;
  std::optional<Element> root;
  if (xmlNode* node = xmlDocGetRootElement(doc))
    root = Convert(node);
  xmlFreeDoc(doc);
  return root;
}

std::string NotificationRequest::xml() const {
  return "<TrayNotificationData>" + Tag("iconType", iconType) + Tag("title", title) +
         Tag("message", message) + Tag("onActionMessage", onActionMessage) +
         Tag("context", context) +
         Tag("contextHasLocalizationInfo", contextHasLocalizationInfo ? "true" : "false") +
         "<ActionReceiverClientInfo>" + Tag("id", receiverId) + Tag("version", receiverVersion) +
         Tag("instanceId", receiverInstanceId) +
         "</ActionReceiverClientInfo></TrayNotificationData>";
}

std::string LocalizationRequest::xml() const {
  std::string out = "<request>" + Tag("requestid", requestId) + Tag("context", context) +
                    "<title>" + Tag("key", titleKey) + Tag("label", titleLabel) +
                    Tag("translatable", titleTranslatable) + "</title><message>" +
                    Tag("key", messageKey) + Tag("label", messageLabel) +
                    Tag("translatable", messageTranslatable);
  if (withReplacements) {
    out += "<replacements>";
    for (auto const& r : replacements)
      out += Tag("replacement", r);
    out += "</replacements>";
  }
  return out + "</message></request>";
}

PeerHost::PeerHost() {
  SetResponder([this](SentMessage const& m) { return Answer(m); });
}

void PeerHost::SetPreference(std::string const& key, std::optional<std::string> value) {
  std::lock_guard lock(mTableMutex);
  mPreferences[key] = std::move(value);
}

void PeerHost::SetTranslation(std::string const& key, std::string const& text) {
  std::lock_guard lock(mTableMutex);
  mTranslations[key] = text;
}

std::optional<std::string> PeerHost::Answer(SentMessage const& m) {
  auto doc = ParseXml(m.xmlData);
  if (m.message == "GetValue" && doc) {
    Element const* key = doc->child("key");
    Element const* def = doc->child("default");
    std::lock_guard lock(mTableMutex);
    if (key != nullptr) {
      auto it = mPreferences.find(key->text);
      if (it != mPreferences.end())
        return it->second;
    }
    return def != nullptr ? def->text : std::string();
  }
  if (m.message == "LocalizeData" && doc) {
    Element const* data = doc->child("localizeData");
    data = data != nullptr ? data->child("data") : nullptr;
    std::lock_guard lock(mTableMutex);
    if (data != nullptr) {
      auto it = mTranslations.find(data->text);
      if (it != mTranslations.end()) {
        return "<localizedData><data>" + EscapeXmlText(it->second) + "</data></localizedData>";
      }
    }
    return std::string("<undefined/>");
  }
  return std::nullopt;
}

bool ControllerLog::Click() {
  TrayNotificationDelegate* target = nullptr;
  {
    std::lock_guard lock(mutex);
    if (shown.empty() || !shown.back().reflectOnClick)
      return false;
    target = delegate;
  }
  if (target == nullptr)
    return false;
  target->notificationClicked(nullptr);
  return true;
}

bool RecordingController::initWithName(std::string const& name, unsigned mode,
                                       std::string const& nibName) {
  std::lock_guard lock(mLog->mutex);
  mLog->calls.push_back("init:" + nibName);
  mLog->configured.push_back({name, mode, nibName});
  return !mLog->failConfigure;
}

void RecordingController::setDelegate(TrayNotificationDelegate* delegate) {
  std::lock_guard lock(mLog->mutex);
  mLog->calls.push_back(delegate != nullptr ? "delegate:set" : "delegate:null");
  mLog->delegate = delegate;
}

TrayNotificationDelegate* RecordingController::delegate() const {
  std::lock_guard lock(mLog->mutex);
  return mLog->delegate;
}

void RecordingController::showMessage(std::optional<std::string> const& message,
                                      std::optional<std::string> const& title,
                                      std::string const& icon, bool sticky, bool reflectOnClick) {
  std::lock_guard lock(mLog->mutex);
  mLog->calls.push_back("show");
  mLog->shown.push_back({message, title, icon, sticky, reflectOnClick});
}

std::shared_ptr<ControllerLog> InstallRecordingFactory() {
  auto log = std::make_shared<ControllerLog>();
  NotificationController::setFactory([log](NotificationControllerContext const& context)
                                         -> std::unique_ptr<NotificationController> {
    {
      std::lock_guard lock(log->mutex);
      ++log->made;
      log->context = context;
    }
    return std::make_unique<RecordingController>(log);
  });
  return log;
}

void NotificationFixture::StartOn(std::string const& systemVersion, bool withFactory) {
  setenv("ONDREL_SYSTEM_VERSION", systemVersion.c_str(), 1);
  NimbrelUtils::FreeInstance();
  if (withFactory) {
    controller_ = InstallRecordingFactory();
  } else {
    NotificationController::setFactory({});
  }
  init_ = host_.Record();
  std::string const args =
      ArgumentsDocument(kAppletID, kAppletVersion, kAppletInstance, kAppletDir);
  ASSERT_TRUE(initialize(args.c_str(), &init_));
  host_.Clear();
}

void NotificationFixture::TearDown() {
  NimbrelUtils::FreeInstance();
  NotificationController::setFactory({});
  unsetenv("ONDREL_SYSTEM_VERSION");
  kLogMessageFnPtr = nullptr;
}

std::string NotificationFixture::Process(std::string const& command, std::string const& payload) {
  IncomingRecord in(command, payload);
  in.target("Applet", kAppletID, kAppletVersion, kAppletInstance).source("Requester", "1.0");
  ReleaseFnPtr release = nullptr;
  char const* reply = processMessage(in.get(), &release);
  std::string text = reply != nullptr ? reply : "<null>";
  if (release != nullptr)
    release(reply);
  return text;
}

std::string NotificationFixture::Show(NotificationRequest const& request) {
  return Process("ShowTrayNotification", request.xml());
}

std::string NotificationFixture::Click() {
  return Process("handleOSClick", "<click/>");
}

std::vector<SentMessage> NotificationFixture::Forwards() const {
  return host_.SentWithCommand("SendMsgtoNotificationCenter");
}

std::vector<SentMessage> NotificationFixture::Clicks(std::string const& command) const {
  return host_.SentWithCommand(command);
}

void ExpectEnvelope(SentMessage const& m, Envelope const& expected) {
  EXPECT_EQ(m.targetType, "Applet") << m.message;
  EXPECT_EQ(m.targetID, expected.targetID) << m.message;
  EXPECT_EQ(m.targetVersion, "1.0") << m.message;
  EXPECT_EQ(m.targetInstanceID, "") << m.message;
  EXPECT_EQ(m.sourceID, expected.sourceID) << m.message;
  EXPECT_EQ(m.sourceVersion, expected.sourceVersion) << m.message;
  EXPECT_EQ(m.sourceInstanceID, expected.sourceInstanceID) << m.message;
  EXPECT_EQ(m.requestID, "") << m.message;
  EXPECT_EQ(m.isAsync, expected.isAsync) << m.message;
}

}  // namespace ondrel::testing
