// The preferences client's requests and replies, and the notifications filter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "extension/ExternalGatewayBase.h"
#include "notification/NotificationsFilter.h"
#include "prefs/PrefsManagerWrapper.h"
#include "tests/notification/NotificationTestSupport.h"

namespace ondrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Checks the preferences client and the notifications filter against a recording host. SetUp
// registers the host with the gateway and fills the client info; a test then sets a responder,
// builds a wrapper or filter on that gateway and info, and looks at the returned values and at
// what the host recorded. Requests are parsed before they are compared, so names, texts and order
// count. A gateway without a host sends nothing, which one test shows with a second gateway.
class Prefs : public ::testing::Test {
 protected:
  void SetUp() override {
    init_ = host_.Record();
    // A fatal failure in SetUp keeps the test body from running against a gateway that has no
    // host.
    ASSERT_TRUE(gateway_.registerHost(&init_));
    info_.clientID = "Client";
    info_.clientVersion = "2.0";
    info_.clientInstanceID = "c-1";
    info_.serviceID = "ZelPrefs_CoreExt";
    info_.serviceVersion = "1.0";
    info_.appID = "org.example.suite";
  }

  void Answer(std::optional<std::string> const& reply) {
    // The reply is captured by copy because the responder runs after Answer has returned.
    host_.SetResponder([reply](SentMessage const&) { return reply; });
  }

  TestHost host_;
  InitializationStructure init_{};
  ExternalGatewayBase gateway_;
  PrefsManagerClientInfo info_;
};

TEST_F(Prefs, EachCommandSendsItsDocumentElementByElement) {
  struct Case {
    char const* name;
    bool encrypted;
    std::function<void(PrefsManagerWrapper&)> call;
    std::string command;
    std::vector<std::string> children;
  };
  // Declared outside the table because the lambdas capture both by reference and run later, in the
  // loop.
  std::string reply;
  std::string value;
  Case const cases[] = {
      {"getValue",
       false,
       [&](auto& w) { (void)w.getValue("showNotifications", "true", value, false); },
       "GetValue",
       {"appID=org.example.suite", "key=showNotifications", "default=true", "encrypted=false"}},
      {"getValue global",
       true,
       [&](auto& w) { (void)w.getValue("k", "", value, true); },
       "GetValue",
       {"appID=org.example.suite", "key=k", "default=", "encrypted=true", "global=true"}},
      {"setValue",
       false,
       [](auto& w) { (void)w.setValue("k", "v", false, false); },
       "SetValue",
       {"appID=org.example.suite", "key=k", "value=v", "encrypted=false", "persist=false"}},
      {"setValue persist global",
       false,
       [](auto& w) { (void)w.setValue("k", "", true, true); },
       "SetValue",
       {"appID=org.example.suite", "key=k", "value=", "encrypted=false", "persist=true",
        "global=true"}},
      {"save true",
       false,
       [](auto& w) { (void)w.save(true); },
       "Save",
       {"appID=org.example.suite"}},
      {"save false",
       false,
       [](auto& w) { (void)w.save(false); },
       "Save",
       {"appID=org.example.suite"}},
      {"clearPrefCache",
       false,
       [](auto& w) { (void)w.clearPrefCache(false); },
       "ClearPrefCache",
       {"appID=org.example.suite", "encrypted=false"}},
      {"clearPrefCache global",
       true,
       [](auto& w) { (void)w.clearPrefCache(true); },
       "ClearPrefCache",
       {"appID=org.example.suite", "encrypted=true", "global=true"}},
      {"getTAVOConfigXmlPath",
       false,
       [&](auto& w) { (void)w.getTAVOConfigXmlPath(reply); },
       "GetLocalConfigXmlPath",
       {"appID=org.example.suite"}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the record of the case before, so the count of one below belongs to this call alone.
    host_.Clear();
    // The encrypted element follows the client info, not a call argument, so the flag must be set
    // before the wrapper is built from it.
    info_.encrypted = c.encrypted;
    PrefsManagerWrapper wrapper(&gateway_, info_);
    c.call(wrapper);
    auto const sent = host_.Sent();
    ASSERT_EQ(sent.size(), 1u);
    SentMessage const& m = sent[0];
    EXPECT_EQ(m.message, c.command);
    ExpectEnvelope(m, {"ZelPrefs_CoreExt", "Client", "2.0", "c-1", 0});
    auto doc = ParseXml(m.xmlData);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->name, "zelprefs");
    // The comparison is ordered. The global element is present only when the call asks for it, and
    // save writes the same document for true and false.
    EXPECT_THAT(doc->childSummary(), ElementsAreArray(c.children));
  }
}

TEST_F(Prefs, RepliesAreReadExactly) {
  struct Case {
    std::optional<std::string> reply;
    bool setValue, save;
  } const cases[] = {
      {"Success", true, true}, {"success", false, false},    {"Success ", false, false},
      {"", false, false},      {std::nullopt, false, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.reply.value_or("<null>"));
    Answer(c.reply);
    PrefsManagerWrapper wrapper(&gateway_, info_);
    // Only setValue and save turn the reply into their result, and only the exact "Success"
    // counts: another case or a trailing space gives false. The other three calls return true
    // whatever comes back.
    EXPECT_EQ(wrapper.setValue("k", "v", true, false), c.setValue);
    EXPECT_EQ(wrapper.save(false), c.save);
    EXPECT_TRUE(wrapper.clearPrefCache(false));
    std::string value = "stale";
    EXPECT_TRUE(wrapper.getValue("k", "d", value, false));
    // The reply is handed over as it is, and a missing one becomes an empty string. Starting from
    // "stale" shows that the output is overwritten in that case too.
    EXPECT_EQ(value, c.reply.value_or(""));
    std::string path = "stale";
    EXPECT_TRUE(wrapper.getTAVOConfigXmlPath(path));
    EXPECT_EQ(path, c.reply.value_or(""));
  }
}

TEST_F(Prefs, WithoutAHostNothingIsSentAndValuesAreEmpty) {
  // The fixture's host is registered with gateway_ only, so this second gateway has nobody to send
  // to.
  ExternalGatewayBase unregistered;
  PrefsManagerWrapper wrapper(&unregistered, info_);
  std::string value = "stale";
  EXPECT_TRUE(wrapper.getValue("k", "d", value, false));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(wrapper.setValue("k", "v", false, false));
  EXPECT_TRUE(host_.Sent().empty());
}

TEST_F(Prefs, FilterAllowsATypeOnlyWhenItsPreferenceIsOne) {
  std::map<std::string, std::string> keys = {{"update", "notify.update"},
                                             {"sale", "notify.marketing"},
                                             {"promo", "notify.marketing"},
                                             {"news", "notify.news"}};
  std::map<std::string, std::optional<std::string>> answers = {{"notify.marketing", "0"},
                                                               {"notify.news", "true"}};
  // The table is captured by reference, so this responder may be called only while the test body
  // runs.
  host_.SetResponder([&answers](SentMessage const& m) -> std::optional<std::string> {
    auto doc = ParseXml(m.xmlData);
    if (!doc || doc->child("key") == nullptr)
      return std::nullopt;
    auto it = answers.find(doc->child("key")->text);
    if (it != answers.end())
      return it->second;
    // "notify.update" has no entry in the table, so its answer is the default carried by the
    // request, "1", and the filter allows the type.
    return doc->child("default") != nullptr ? doc->child("default")->text : "";
  });
  NotificationsFilter filter(keys, &gateway_, info_);
  struct Case {
    std::string type;
    bool allowed;
    std::size_t requests;
  } const cases[] = {
      {"update", true, 1},   // answered with the default that travelled: "1"
      {"sale", false, 1},    // "0"
      {"promo", false, 1},   // same key as "sale"
      {"news", false, 1},    // "true" is not "1"
      {"Update", false, 0},  // unknown type: refused without asking
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.type);
    host_.Clear();
    EXPECT_EQ(filter.canShowNotification(c.type), c.allowed);
    auto const sent = host_.Sent();
    ASSERT_EQ(sent.size(), c.requests);
    if (c.requests == 1) {
      auto doc = ParseXml(sent[0].xmlData);
      ASSERT_TRUE(doc);
      // The index operator would add an entry for an unknown type, but only cases with one request
      // get here, and their types are all in the map.
      EXPECT_THAT(doc->childSummary(), ElementsAre("appID=org.example.suite", "key=" + keys[c.type],
                                                   "default=1", "encrypted=false"));
    }
  }
}

TEST_F(Prefs, FilterWithAnEmptyMapRefusesEverythingSilently) {
  std::map<std::string, std::string> const none;
  NotificationsFilter filter(none, &gateway_, info_);
  // An unknown type is refused before a request is made, and with an empty map that holds for each
  // type, the empty one included.
  EXPECT_FALSE(filter.canShowNotification("update"));
  EXPECT_FALSE(filter.canShowNotification(""));
  EXPECT_TRUE(host_.Sent().empty());
}

}  // namespace
}  // namespace ondrel::testing
