// Routing of the records the extension sends, without loading an extension.
#include "host/runtime/PeerRouter.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "host/model/TerminalText.h"
#include "tests/support/HostTestSupport.h"

namespace ondrel::host {
namespace {

using testing::BuildCatalog;
using testing::MakeDirs;
using testing::TempDir;
using testing::WriteFile;

// A router with real peers, a one-entry dictionary folder and a terminal held in memory. The
// member order matters: the paths are built from dir, and the container takes the stream opened
// just before it. The peers and the router are pointers because the constructor has to write the
// catalog and open the store first.
struct Peers {
  TempDir dir;
  std::string applet = dir / "applet";
  std::string dictionary = applet + "/Resources/Nimbrel/Dictionary";
  PreferencesStore store;
  std::unique_ptr<PreferencesPeer> preferences;
  std::unique_ptr<LocalizationPeer> localization;
  // Must stand before terminal, because open_memstream keeps the addresses of these two variables
  // and their own initializers would otherwise run after it.
  char* terminalText = nullptr;
  size_t terminalSize = 0;
  FILE* terminal = open_memstream(&terminalText, &terminalSize);
  Container container{terminal, true};
  std::unique_ptr<PeerRouter> router;

  explicit Peers(std::string const& frenchCatalog) {
    MakeDirs(dictionary + "/fr/LC_MESSAGES");
    WriteFile(dictionary + "/fr/LC_MESSAGES/Nimbrel_CoreExt.mo", frenchCatalog);
    EXPECT_TRUE(store.open(dir / "config"));
    preferences = std::make_unique<PreferencesPeer>(store, dir / "config");
    localization = std::make_unique<LocalizationPeer>(applet, std::vector<std::string>{"fr"});
    container.start();
    HostConfig config;
    config.appletDIR = applet;
    router = std::make_unique<PeerRouter>(config, *preferences, *localization, container);
  }
  // The router goes first, while the container and stream it was built on are still usable. The
  // stream is closed before the buffer is freed, since closing it can still update the pointer.
  ~Peers() {
    router.reset();
    std::fclose(terminal);
    std::free(terminalText);
  }
  std::string shownText() {
    // The pointer and size of a memory stream are current only after a flush or a close.
    std::fflush(terminal);
    return std::string(terminalText, terminalSize);
  }
  static HostMessage To(std::string type, std::string id, std::string command,
                        std::string payload) {
    HostMessage m;
    m.targetType = std::move(type);
    m.targetID = std::move(id);
    m.message = std::move(command);
    m.xmlData = std::move(payload);
    return m;
  }
  // Sends the request as the extension would, with the dictionary path inside the document, so it
  // tests the routing as well as the lookup.
  std::optional<std::string> localize(std::string const& key) {
    return router->route(To("Applet", "Linguel_CoreExt", "LocalizeData",
                            "<localize><appletID>Nimbrel_CoreExt</appletID><path>" + dictionary +
                                "</path><localizeData><data>" + key +
                                "</data></localizeData></localize>"));
  }
  // Drops the route's reply; tests look at the container and the terminal text to see what was
  // shown.
  void forward(std::string const& title, std::string const& message) {
    router->route(
        To("Applet", "ZelContainer_BL", "SendMsgtoNotificationCenter",
           "<data><title>" + title + "</title><message>" + message + "</message></data>"));
  }
};

TEST(PeerRouter, RoutesEachPeerByTarget) {
  Peers peers(BuildCatalog({{"$$$/k/Hi", "Salut"}}));
  EXPECT_EQ(peers.localize("$$$/k/Hi"), "<localizedData><data>Salut</data></localizedData>");
  // Nothing was stored for this key, so getting the document's own default back shows that the
  // preferences peer answered.
  EXPECT_EQ(peers.router->route(Peers::To("Applet", "ZelPrefs_CoreExt", "GetValue",
                                          "<zelprefs><appID>a</appID><key>k</key>"
                                          "<default>dflt</default></zelprefs>")),
            "dflt");
  auto relation = peers.router->route(Peers::To("Core", "", "GetAppletRelation", ""));
  ASSERT_TRUE(relation);
  EXPECT_NE(relation->find("<relative_name>OndrelHost</relative_name>"), std::string::npos);
  EXPECT_NE(relation->find("<relative_version>1.0</relative_version>"), std::string::npos);
  peers.forward("Update", "Ready");
  EXPECT_EQ(peers.container.shown(), 1);
  EXPECT_EQ(peers.shownText(), "[notification] Update\n  Ready\n");
  EXPECT_EQ(peers.router->failure(), "");
}

TEST(PeerRouter, MessagesForOtherAppletsGoToTheRequester) {
  Peers peers(BuildCatalog({}));
  std::vector<HostMessage> received;
  peers.router->setRequesterHandler([&](HostMessage const& m) { received.push_back(m); });
  EXPECT_EQ(peers.router->route(Peers::To("Applet", "OndrelCommandLine", "Open", "<ctx/>")),
            std::nullopt);
  // Neither answered nor handed on: the handler still holds one message afterwards, the one
  // addressed to another applet.
  EXPECT_EQ(peers.router->route(Peers::To("Parent", "Somebody", "Ignored", "")), std::nullopt);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message, "Open");
  EXPECT_EQ(received[0].xmlData, "<ctx/>");
}

TEST(PeerRouter, AfterADictionaryFailsNothingIsShown) {
  // The file exists but is not a catalog, so the failure comes from parsing it and not from a
  // missing dictionary.
  Peers peers("this is no catalog");
  EXPECT_EQ(peers.localize("$$$/k/Hi"), "<undefined/>");
  EXPECT_NE(peers.router->failure().find("does not parse"), std::string::npos);
  // The same call shows a notification in the first test; here the recorded failure must hold it
  // back, so that untranslated text does not reach the user.
  peers.forward("Update", "Ready");
  EXPECT_EQ(peers.container.shown(), 0);
  EXPECT_EQ(peers.shownText(), "");
}

TEST(PeerRouter, ArgumentsDocumentCarriesTheIdentity) {
  HostConfig config;
  // The ampersand has to arrive as &amp; or the document would not be well-formed XML.
  config.appletDIR = "/opt/x & y";
  config.highDPI = true;
  EXPECT_EQ(PeerRouter::ArgumentsDocument(config),
            "<CommandLineArguments><appletID>Nimbrel_CoreExt</appletID><appletVersion>1.0"
            "</appletVersion><appletInstanceID>1</appletInstanceID><appletDIR>/opt/x &amp; y"
            "</appletDIR><isHighDPI>1</isHighDPI></CommandLineArguments>");
}

TEST(Container, TerminalTextCannotCarryControlSequences) {
  // Each control character or undecodable byte becomes one replacement character, EF BF BD; the
  // two-byte C1 control C2 9B also becomes just one. Tabs and valid UTF-8 pass, and a line break
  // stays but indents the next line by two spaces, so text cannot pose as a new line of output.
  // The "31m" literals are separate because a hex escape would otherwise swallow the digits after
  // it.
  struct Case {
    std::string in, out;
  } const cases[] = {
      {"plain", "plain"},
      {"\x1b]0;owned\x07title", "\xEF\xBF\xBD]0;owned\xEF\xBF\xBDtitle"},
      {"line\nbreak\ttab", "line\n  break\ttab"},
      {"c1 \xC2\x9B"
       "31m",
       "c1 \xEF\xBF\xBD"
       "31m"},
      {"bad \xFF utf8", "bad \xEF\xBF\xBD utf8"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (auto const& c : cases)
    EXPECT_EQ(TerminalText::Safe(c.in), c.out) << c.in;
}

TEST(Container, ForwardNeedsADataDocumentWithSomeText) {
  char* text = nullptr;
  size_t size = 0;
  FILE* terminal = open_memstream(&text, &size);
  {
    Container container(terminal, true);
    container.start();
    EXPECT_FALSE(container.onDesktop());
    // Empty title and message leave nothing to show; a title alone is enough, as the accepted
    // document below has an empty message.
    EXPECT_FALSE(container.forward("<data><title/><message/></data>"));
    EXPECT_FALSE(container.forward("<other><title>T</title></other>"));
    EXPECT_FALSE(container.forward("not xml"));
    EXPECT_TRUE(container.forward("<data><title>T</title><message/></data>"));
    std::vector<std::string> clicks;
    container.setClickHandler([&](std::string const& action) { clicks.push_back(action); });
    // An unknown action is ignored and does not use up the notification: the next click still
    // reports "default", and only the one after that finds nothing left.
    container.click("no such action");
    container.click();
    container.click();
    EXPECT_EQ(clicks, std::vector<std::string>{"default"}) << "a clicked notification is done";
  }
  std::fclose(terminal);
  // Exactly one line: the refused documents printed nothing, and an empty message adds no indented
  // line under the title.
  EXPECT_EQ(std::string(text, size), "[notification] T\n");
  std::free(text);
}

}  // namespace
}  // namespace ondrel::host
