// The local configuration of the preferences client: loading through the preferences
// component's answer to "GetLocalConfigXmlPath", property lookups and URL rewriting.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "extension/ExternalGatewayBase.h"
#include "prefs/PrefsManagerWrapper.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestHost.h"
#include "tests/support/XmlText.h"
#include "utils/StringUtils.h"
#include "utils/UtilityLogger.h"
#include "utils/XMLParser.h"

namespace ondrel::testing {
namespace {

constexpr char kLinks[] = "//ZelConfig/redirections/hostRedirections/link";

std::string DataFile(std::string const& name) {
  return std::string(ONDREL_TEST_DATA_DIR) + "/localconfig/" + name;
}

std::string PathReply(std::string const& path) {
  return "<localConfig><output>" + ondrel::testing::EscapeXmlText(path) + "</output></localConfig>";
}

// The redirections exactly as the per-position path queries read them, one pair of queries
// for each k: the reference the loader must agree with.
std::map<std::string, std::string> RedirectionsByPositionQueries(std::string const& path) {
  std::map<std::string, std::string> out;
  ArvoUtils::XMLParser file;
  if (!file.initWithXMLPath(path)) {
    ADD_FAILURE() << "cannot load " << path;
    return out;
  }
  int count = 0;
  file.getNodeListForXQuery(kLinks, &count);
  for (int k = 1; k <= count; ++k) {
    std::string const link = std::string(kLinks) + "[" + StringUtils::IntToNativeString(k) + "]";
    std::string from;
    std::string to;
    if (!file.stringValueForXQuery(link + "/from", from) || from.empty() ||
        !file.stringValueForXQuery(link + "/to", to) || to.empty()) {
      continue;
    }
    out.emplace(from, to);
  }
  return out;
}

// Every non-empty `from` text of the file's links.
std::vector<std::string> FromTexts(std::string const& path) {
  ArvoUtils::XMLParser file;
  std::vector<std::string> texts;
  int count = 0;
  EXPECT_TRUE(file.initWithXMLPath(path));
  file.stringValueListForXQuery(std::string(kLinks) + "/from", texts, &count);
  std::erase(texts, std::string());
  return texts;
}

class LocalConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    init_ = host_.Record();
    ASSERT_TRUE(gateway_.registerHost(&init_));
    ArvoUtils::SetLogger(nullptr, &logger_);
  }
  void TearDown() override { ArvoUtils::SetLogger(nullptr, nullptr); }

  // The preferences component answers "GetLocalConfigXmlPath" with `reply` (nullopt: no reply)
  // and nothing else.
  void Answer(std::optional<std::string> const& reply) {
    host_.SetResponder([reply](SentMessage const& m) -> std::optional<std::string> {
      if (m.message != "GetLocalConfigXmlPath")
        return std::nullopt;
      return reply;
    });
  }

  bool LoadPath(std::string const& path) {
    Answer(PathReply(path));
    return wrapper_.initLocalConfig();
  }
  bool Load(std::string const& name) { return LoadPath(DataFile(name)); }

  TestHost host_;
  InitializationStructure init_{};
  ExternalGatewayBase gateway_;
  PrefsManagerClientInfo info_{
      "Client", "2.0", "c-1", "ZelPrefs_CoreExt", "1.0", "org.example.suite", false};
  RecordingLogger logger_;
  PrefsManagerWrapper wrapper_{&gateway_, info_};
};

TEST_F(LocalConfig, AsksThePreferencesComponentForThePathOnEachLoad) {
  ASSERT_TRUE(Load("redirect.xml"));
  ASSERT_TRUE(Load("redirect.xml"));
  auto const sent = host_.Sent();
  ASSERT_EQ(sent.size(), 2u);
  for (auto const& m : sent) {
    EXPECT_EQ(m.message, "GetLocalConfigXmlPath");
    EXPECT_EQ(m.targetID, "ZelPrefs_CoreExt");
    EXPECT_EQ(m.isAsync, 0);
    EXPECT_NE(m.xmlData.find("<appID>org.example.suite</appID>"), std::string::npos);
  }
}

TEST_F(LocalConfig, LookupsBeforeAnyLoadFindNothing) {
  EXPECT_EQ(wrapper_.getNamespaceProperty("net", "timeout", "d"), "d");
  EXPECT_EQ(wrapper_.getRedirectionUrl("http://old.example.com/x"), "http://old.example.com/x");
  EXPECT_TRUE(host_.Sent().empty());
}

TEST_F(LocalConfig, NamespacePropertiesMergeAndKeepTheFirstValue) {
  ASSERT_TRUE(Load("namespaces.xml"));
  struct Case {
    char const* ns;
    char const* name;
    char const* expected;  // "<default>" when the lookup must miss
  } const cases[] = {
      {"net", "timeout", "30"},  // not the later 99 of the same element, nor 60 of the merged one
      {"net", "proxy", "proxy.example.com:3128"},  // from the second element of the same name
      {"net", "server", "a &amp; b &lt;c&gt;"},    // the text as XML writes it
      {"net", "markup", "<b>bold</b>"},            // the first child only
      {"net", "commented", "<v>1</v>"},            // comments are passed over
      {"net", "retries", "5"},                     // any element name counts
      {"net", "", "unnamed"},                      // no name attribute: the empty name
      {"net", "empty", "<default>"},
      {"net", "onlyComment", "<default>"},
      {"second", "k", "from the second config"},
      {"", "orphan", "<default>"},  // a namespace without a name adds nothing
      {"allEmpty", "e", "<default>"},
      {"Net", "timeout", "<default>"},
      {"net", "Timeout", "<default>"},
      {"missing", "timeout", "<default>"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string(c.ns) + "/" + c.name);
    EXPECT_EQ(wrapper_.getNamespaceProperty(c.ns, c.name, "<default>"), c.expected);
  }
  EXPECT_EQ(wrapper_.getNamespaceProperty("net", "missing", nullptr), "");
}

TEST_F(LocalConfig, IncompleteLinksAreSkippedAndLaterOnesStillRead) {
  ASSERT_TRUE(Load("links.xml"));
  struct Case {
    char const* url;
    char const* expected;
  } const cases[] = {
      {"http://one.example.com/a", "http://1.example.net/a"},  // first value kept
      {"http://two.example.com/b", "http://2.example.net/b"},  // the from's whole text
      {"http://three.example.com/c", "http://3.example.net/c"},
      {"http://extra.example.com/c", "http://extra.example.com/c"},  // only the first from
      {"http://no-to.example.com/x", "http://no-to.example.com/x"},
      {"http://empty-to.example.com/x", "http://empty-to.example.com/x"},
      // An empty from must not become a key: the empty text before "?" would match it.
      {"?q=1", "?q=1"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(wrapper_.getRedirectionUrl(c.url), c.expected);
  }
}

TEST_F(LocalConfig, LinksAreReadByTheirPositionAcrossAllGroups) {
  struct Case {
    char const* file;
    std::map<std::string, std::string> expected;
  } const cases[] = {
      // link[1] of both groups: the first from is b1's, the first to is a1's.
      {"positions.xml",
       {{"http://f.example/b1", "http://t.example/a1"},
        {"http://f.example/a2", "http://t.example/a2"},
        {"http://f.example/b3", "http://t.example/b3"}}},
      // The inner link's from and to come before the outer link's in document order.
      {"nested.xml",
       {{"http://f.example/inner", "http://t.example/inner"},
        {"http://f.example/second", "http://t.example/second"}}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.file);
    PrefsManagerWrapper wrapper(&gateway_, info_);
    Answer(PathReply(DataFile(c.file)));
    ASSERT_TRUE(wrapper.initLocalConfig());
    EXPECT_EQ(RedirectionsByPositionQueries(DataFile(c.file)), c.expected);
    for (auto const& from : FromTexts(DataFile(c.file))) {
      auto const found = c.expected.find(from);
      EXPECT_EQ(wrapper.getRedirectionUrl(from), found != c.expected.end() ? found->second : from)
          << from;
    }
  }
}

// Random groups of links (missing, empty, repeated and doubled from/to, other elements
// between links, configurations nested in links) read the same as the per-position queries.
TEST_F(LocalConfig, GeneratedFilesReadLikeThePerPositionQueries) {
  ondrel::testing::TempFolder const dir;
  for (unsigned seed = 1; seed <= 25; ++seed) {
    std::mt19937 random(seed);
    auto chance = [&](int percent) {
      return std::uniform_int_distribution<int>(0, 99)(random) < percent;
    };
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    int serial = 0;
    std::function<std::string(int)> group = [&](int depth) {
      std::string xml = "<hostRedirections>";
      int const links = pick(7);
      for (int i = 0; i < links; ++i) {
        if (chance(20))
          xml += "<note>between</note>";
        xml += "<link>";
        int const n = pick(6);
        if (depth == 0 && chance(10)) {
          xml += "<ZelConfig><redirections>" + group(1) + "</redirections></ZelConfig>";
        }
        for (int f = 0, froms = pick(3); f < froms; ++f) {
          // A small pool, so that some from texts repeat.
          xml += chance(15) ? "<from/>"
                            : "<from>http://g" + std::to_string(pick(12)) + ".example/p</from>";
        }
        for (int t = 0, tos = pick(3); t < tos; ++t) {
          xml += chance(15) ? "<to></to>"
                            : "<to>http://t.example/" + std::to_string(++serial) + "</to>";
        }
        xml += n == 0 ? "<extra/>" : "";
        xml += "</link>";
      }
      return xml + "</hostRedirections>";
    };
    std::string xml = "<settings><ZelConfig><redirections>";
    for (int g = 0, groups = 1 + pick(3); g < groups; ++g)
      xml += group(0);
    xml += "</redirections></ZelConfig>";
    if (chance(50))
      xml += "<ZelConfig><redirections>" + group(0) + "</redirections></ZelConfig>";
    xml += "</settings>";
    std::string const path = dir.write("seed" + std::to_string(seed) + ".xml", xml);

    SCOPED_TRACE(xml);
    auto const expected = RedirectionsByPositionQueries(path);
    PrefsManagerWrapper wrapper(&gateway_, info_);
    Answer(PathReply(path));
    ASSERT_TRUE(wrapper.initLocalConfig());
    for (auto const& from : FromTexts(path)) {
      auto const found = expected.find(from);
      EXPECT_EQ(wrapper.getRedirectionUrl(from), found != expected.end() ? found->second : from)
          << from;
    }
  }
}

TEST_F(LocalConfig, UrlsAreRewrittenByTheFirstMatchingRule) {
  ASSERT_TRUE(Load("redirect.xml"));
  struct Case {
    char const* url;
    char const* expected;
  } const cases[] = {
      // The text before "?" as a whole; the query follows unchanged.
      {"http://www.example.com/api/v1?x=1&y=2", "https://mirror.example.net/v1?x=1&y=2"},
      {"http://www.example.com/api/v1", "https://mirror.example.net/v1"},
      {"http://www.example.com/api/v1?", "https://mirror.example.net/v1?"},
      // Not the whole base: the host rule applies, path kept.
      {"http://www.example.com/api/v1/more", "http://www5.example.com/api/v1/more"},
      {"https://www.example.com/api/v1", "https://www5.example.com/api/v1"},
      {"www.example.com/path", "www5.example.com/path"},
      // Scheme and host: every occurrence, the query's included.
      {"http://old.example.com/p?next=http://old.example.com/q",
       "https://new.example.com/p?next=https://new.example.com/q"},
      {"http://old.example.com", "https://new.example.com"},
      // Host with port, under any scheme; another port does not match.
      {"ftp://cdn.example.com:8080/file", "ftp://cdn2.example.com:9090/file"},
      {"http://cdn.example.com/file", "http://cdn.example.com/file"},
      // Scheme and host come before the bare host; the bare host in the query then stays.
      {"https://both.example.com/x?h=both.example.com",
       "https://scheme.example.com/x?h=both.example.com"},
      {"http://both.example.com/x?h=both.example.com",
       "http://host.example.com/x?h=host.example.com"},
      // A target that contains its key is not rewritten again.
      {"http://grow.example.com/a/grow.example.com",
       "http://grow.example.com.proxy/a/grow.example.com.proxy"},
      // Matching is case-sensitive.
      {"HTTP://old.example.com/p", "HTTP://old.example.com/p"},
      {"http://Old.example.com/p", "http://Old.example.com/p"},
      {"http://unknown.example.org/x?y", "http://unknown.example.org/x?y"},
      {"", ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(wrapper_.getRedirectionUrl(c.url), c.expected);
  }
}

TEST_F(LocalConfig, SchemeAndHostAreTakenApart) {
  struct Case {
    char const* url;
    char const* protocol;
    char const* host;
  } const cases[] = {
      {"https://host.example.com:8443/a/b?c", "https://", "host.example.com:8443"},
      {"host.example.com:81/a", "http://", "host.example.com:81"},
      {"host.example.com", "http://", "host.example.com"},
      {"ftp://h", "ftp://", "h"},
      {"a://b://c/d", "a://", "b:"},         // the first "://" and then the first "/"
      {"http://h?q=/x", "http://", "h?q="},  // only a "/" ends the host
      {"http://h#frag", "http://", "h#frag"},
      {"file:///etc/hosts", "file://", ""},
      {"://h/p", "://", "h"},
      {"", "", ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(wrapper_.getProtocolFromURL(c.url), c.protocol);
    EXPECT_EQ(wrapper_.getHostNameWithPortFromURL(c.url), c.host);
  }
}

TEST_F(LocalConfig, FailedLoadsReturnFalseAndKeepTheMaps) {
  ASSERT_TRUE(Load("namespaces.xml"));
  ASSERT_TRUE(Load("redirect.xml"));
  std::string const second = DataFile("second.xml");
  struct Case {
    char const* name;
    std::optional<std::string> reply;
    bool readsAFile;
  } const cases[] = {
      {"no reply", std::nullopt, false},
      {"empty reply", "", false},
      {"the path as bare text", second, false},
      {"no output element", "<localConfig><path>" + second + "</path></localConfig>", false},
      {"empty path", "<localConfig><output/></localConfig>", false},
      {"missing file", PathReply(DataFile("does-not-exist.xml")), true},
      {"a folder", PathReply(DataFile("")), true},
      {"not XML", PathReply(DataFile("garbage.xml")), true},
      // Nested entities that would expand to a billion copies: refused, nothing read.
      {"entity expansion", PathReply(DataFile("entity-bomb.xml")), true},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    logger_.Clear();
    Answer(c.reply);
    EXPECT_FALSE(wrapper_.initLocalConfig());
    bool triedFile = false;
    for (auto const& text : logger_.Texts())
      triedFile |= text.rfind("ERROR invalid xml file path", 0) == 0 ||
                   text.rfind("Error in initWithXMLPath", 0) == 0;
    EXPECT_EQ(triedFile, c.readsAFile);
    EXPECT_EQ(wrapper_.getNamespaceProperty("net", "timeout", "d"), "30");
    EXPECT_EQ(wrapper_.getNamespaceProperty("net", "added", "d"), "d");
    EXPECT_EQ(wrapper_.getRedirectionUrl("http://old.example.com"), "https://new.example.com");
    EXPECT_EQ(wrapper_.getRedirectionUrl("http://added.example.com"), "http://added.example.com");
    EXPECT_EQ(wrapper_.getRedirectionUrl("http://ok.example.com"), "http://ok.example.com");
  }
}

TEST_F(LocalConfig, LoadingAgainAddsWhatIsNewAndKeepsWhatWasThere) {
  ASSERT_TRUE(Load("namespaces.xml"));
  ASSERT_TRUE(Load("redirect.xml"));
  ASSERT_TRUE(Load("second.xml"));
  EXPECT_EQ(wrapper_.getNamespaceProperty("net", "timeout", "d"), "30");
  EXPECT_EQ(wrapper_.getNamespaceProperty("net", "added", "d"), "yes");
  EXPECT_EQ(wrapper_.getRedirectionUrl("http://old.example.com"), "https://new.example.com");
  EXPECT_EQ(wrapper_.getRedirectionUrl("http://added.example.com/x"),
            "https://added.example.net/x");
}

TEST_F(LocalConfig, FilesWithoutEntriesOrNeedingRepairStillLoad) {
  ASSERT_TRUE(Load("empty-config.xml"));
  EXPECT_EQ(wrapper_.getRedirectionUrl("http://old.example.com"), "http://old.example.com");

  ASSERT_TRUE(Load("repaired.xml"));
  EXPECT_EQ(wrapper_.getNamespaceProperty("net", "timeout", "d"), "30");
  EXPECT_EQ(wrapper_.getRedirectionUrl("http://old.example.com"), "https://new.example.com");
}

TEST_F(LocalConfig, TheDocumentedExampleGivesTheDocumentedAnswers) {
  ASSERT_TRUE(LoadPath(std::string(ONDREL_TEST_DATA_DIR) + "/../../docs/examples/ZelConfig.xml"));
  EXPECT_EQ(wrapper_.getNamespaceProperty("network", "timeoutSeconds", "60"), "30");
  EXPECT_EQ(wrapper_.getNamespaceProperty("updates", "channel", ""), "stable");
  struct Case {
    char const* url;
    char const* expected;
  } const cases[] = {
      {"http://downloads.example.com/suite/latest?os=linux",
       "https://mirror.example.org/suite/current?os=linux"},
      {"http://updates.example.com/feed?back=http://updates.example.com/",
       "https://updates.example.net/feed?back=https://updates.example.net/"},
      {"https://licensing.example.com:8080/check",
       "https://licensing-staging.example.com:8443/check"},
      {"https://licensing.example.com/check", "https://licensing.example.com/check"},
      {"HTTP://updates.example.com/feed", "HTTP://updates.example.com/feed"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(wrapper_.getRedirectionUrl(c.url), c.expected);
  }
}

// A file that declares entities is refused whole: nothing of it is read, from outside or not.
TEST_F(LocalConfig, EntitiesAndDocumentTypesReadNothingFromOutside) {
  std::string secret;
  std::getline(std::ifstream(DataFile("secret.txt")), secret);
  ASSERT_FALSE(secret.empty());
  EXPECT_FALSE(Load("entities.xml"));
  EXPECT_EQ(wrapper_.getNamespaceProperty("net", "leak", "d"), "d");
  EXPECT_EQ(wrapper_.getRedirectionUrl("http://leak.example.com/x"), "http://leak.example.com/x");
  EXPECT_EQ(wrapper_.getRedirectionUrl("http://plain.example.com/x"), "http://plain.example.com/x");
}

}  // namespace
}  // namespace ondrel::testing
