/*
 * Checks how the language list is derived from the environment, and how the peer answers requests
 * from catalogs in a temporary applet folder. The fixture writes the catalogs, a helper builds the
 * request, and the reply is read together with the peer's two error texts. These keep three
 * outcomes apart: a key nobody has sets neither, a request that is not allowed sets the refusal,
 * and a broken catalog sets the failure.
 */
#include "host/model/Languages.h"
#include "host/peers/l10n/LocalizationPeer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "tests/support/HostTestSupport.h"

namespace ondrel::host {
namespace {

using testing::BuildCatalog;
using testing::MakeDirs;
using testing::TempDir;
using testing::WriteFile;

// The lookup is passed as a plain function, which can carry no state, so the current case's
// variables reach it through this pointer. It must be set before the lookup runs, as FakeEnv does
// not check it.
std::map<std::string, std::string>* gEnv = nullptr;
char const* FakeEnv(char const* name) {
  auto it = gEnv->find(name);
  return it == gEnv->end() ? nullptr : it->second.c_str();
}

TEST(LocalizationPeer, LanguagesFollowTheGettextOrder) {
  using List = std::vector<std::string>;
  // LC_ALL goes before LC_MESSAGES, and that before LANG; the codeset is dropped. LANGUAGE
  // replaces the locale's own names, so "de:fr_BE" with a French LANG gives no "fr_FR". Each name
  // is followed by its less specific forms, as "fr_BE" by "fr", and "en" closes every list. A
  // value that looks like a path adds nothing.
  struct Case {
    std::map<std::string, std::string> env;
    List expected;
  } cases[] = {
      {{}, {"en"}},
      {{{"LANG", "fr_FR.UTF-8"}}, {"fr_FR", "fr", "en"}},
      {{{"LANG", "de_DE@euro"}}, {"de_DE@euro", "de@euro", "de_DE", "de", "en"}},
      {{{"LANG", "fr_FR.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}}, {"de_DE", "de", "en"}},
      {{{"LC_MESSAGES", "de_DE"}, {"LC_ALL", "fr_CA"}}, {"fr_CA", "fr", "en"}},
      {{{"LANG", "fr_FR.UTF-8"}, {"LANGUAGE", "de:fr_BE"}}, {"de", "fr_BE", "fr", "en"}},
      // gettext ignores LANGUAGE while the locale is C.
      {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}}, {"en"}},
      {{{"LANGUAGE", "de"}}, {"en"}},
      {{{"LANG", "../../etc"}}, {"en"}},
  };
  for (auto& c : cases) {
    gEnv = &c.env;
    EXPECT_EQ(Languages::FromEnvironment(&FakeEnv), c.expected)
        << (c.env.count("LANG") ? c.env.at("LANG") : "");
  }
  gEnv = nullptr;
}

// The members build on one another, so they must stay in this order: root needs dir, and path
// needs root.
struct Catalogs {
  TempDir dir;
  std::string root = dir / "applet";
  std::string path = root + "/Resources/Nimbrel/Dictionary";

  Catalogs() {
    add("fr", BuildCatalog({{"$$$/k/Hello", "Bonjour"}}));
    add("en", BuildCatalog({{"$$$/k/Hello", "Hello"}, {"$$$/k/Only English", "Only English"}}));
  }
  // A second call for the same language replaces its catalog; the test of the broken one relies on
  // this, since the constructor has already written a French file.
  void add(std::string const& language, std::string const& bytes) {
    MakeDirs(path + "/" + language + "/LC_MESSAGES");
    WriteFile(path + "/" + language + "/LC_MESSAGES/Nimbrel_CoreExt.mo", bytes);
  }
};

// The values go into the XML as they are, so a caller must not pass text with markup characters.
std::string Request(std::string const& path, std::string const& key,
                    std::string const& applet = "Nimbrel_CoreExt") {
  return "<localize><appletID>" + applet + "</appletID><appletVersion>1.0</appletVersion><path>" +
         path + "</path><localizeData><data>" + key + "</data></localizeData></localize>";
}

// There is no folder for "fr_FR", and it is passed over without an error. "Hello" exists in French
// and English and comes from the earlier one; the second key is only in English, so the search has
// to go on past a catalog that lacks it.
TEST(LocalizationPeer, AnswersFromTheFirstLanguageThatHasTheKey) {
  Catalogs c;
  LocalizationPeer peer(c.root, {"fr_FR", "fr", "en"});
  EXPECT_EQ(peer.handle(Request(c.path, "$$$/k/Hello")),
            "<localizedData><data>Bonjour</data></localizedData>");
  EXPECT_EQ(peer.handle(Request(c.path, "$$$/k/Only English")),
            "<localizedData><data>Only English</data></localizedData>");
  EXPECT_EQ(peer.handle(Request(c.path, "$$$/k/Nobody")), "<undefined/>");
  EXPECT_EQ(peer.refusal(), "");
  EXPECT_EQ(peer.failure(), "");
}

// The reply is itself XML, so an unescaped translation would add an element or break the document.
TEST(LocalizationPeer, MarkupInTranslationsIsEscaped) {
  Catalogs c;
  c.add("de", BuildCatalog({{"$$$/k/Hello", "a<b>&c"}}));
  LocalizationPeer peer(c.root, {"de"});
  EXPECT_EQ(peer.handle(Request(c.path, "$$$/k/Hello")),
            "<localizedData><data>a&lt;b&gt;&amp;c</data></localizedData>");
}

TEST(LocalizationPeer, RequestsOutsideTheExtensionFolderAreRefused) {
  Catalogs c;
  // A catalog outside the root that an escaping request would reach.
  std::string const outside = c.dir / "outside";
  MakeDirs(outside + "/en/LC_MESSAGES");
  WriteFile(outside + "/en/LC_MESSAGES/Nimbrel_CoreExt.mo",
            BuildCatalog({{"$$$/k/Hello", "leaked"}}));
  WriteFile(c.root + "/plainfile", "x");
  ASSERT_EQ(symlink(outside.c_str(), (c.root + "/link").c_str()), 0);
  MakeDirs(c.root + "/linked/en");
  // Here the requested folder is a real one inside the root, and just its LC_MESSAGES leads out.
  // Checking the requested path alone would miss this; the place of the catalog itself has to be
  // checked.
  ASSERT_EQ(
      symlink((outside + "/en/LC_MESSAGES").c_str(), (c.root + "/linked/en/LC_MESSAGES").c_str()),
      0);
  LocalizationPeer peer(c.root, {"en"});
  struct Case {
    char const* name;
    std::string request;
  } const cases[] = {
      {"absolute outside", Request(outside, "$$$/k/Hello")},
      {"dot-dot", Request(c.path + "/../../../outside", "$$$/k/Hello")},
      {"symlinked folder", Request(c.root + "/link", "$$$/k/Hello")},
      {"symlinked catalog folder", Request(c.root + "/linked", "$$$/k/Hello")},
      {"a file", Request(c.root + "/plainfile", "$$$/k/Hello")},
      {"missing", Request(c.root + "/missing", "$$$/k/Hello")},
      {"domain with slash", Request(c.path, "$$$/k/Hello", "../en/LC_MESSAGES/Nimbrel_CoreExt")},
      {"dot domain", Request(c.path, "$$$/k/Hello", "..")},
      {"empty key", Request(c.path, "")},
      {"not xml", "<localize>"},
  };
  // One peer serves all the cases, and each must give its own refusal besides the undefined reply.
  for (auto const& k : cases) {
    EXPECT_EQ(peer.handle(k.request), "<undefined/>") << k.name;
    EXPECT_NE(peer.refusal(), "") << k.name;
  }
  // A refused request does not count as a failure, which is kept for catalogs that cannot be read.
  EXPECT_EQ(peer.failure(), "");
}

TEST(LocalizationPeer, CatalogThatDoesNotParseIsAnError) {
  Catalogs c;
  c.add("fr", "garbage that is not a catalog");
  // French comes first, so the broken catalog is met before the English one that answers.
  LocalizationPeer peer(c.root, {"fr", "en"});
  std::string const reply = peer.handle(Request(c.path, "$$$/k/Hello"));
  EXPECT_NE(peer.failure().find("does not parse"), std::string::npos) << peer.failure();
  EXPECT_NE(peer.failure().find("fr/LC_MESSAGES"), std::string::npos) << peer.failure();
  // The English catalog still answers; the host decides what to do with the error.
  EXPECT_EQ(reply, "<localizedData><data>Hello</data></localizedData>");
}

}  // namespace
}  // namespace ondrel::host
