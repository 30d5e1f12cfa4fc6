// Hostile documents at every door where outside XML enters the library — the wrapper itself,
// a "ShowTrayNotification" payload through processMessage, a command document and the local
// configuration file — each run in a child process under a memory and a time limit: refused
// (or answered) within seconds and without a blow-up, never killing the child.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "extension/ExternalGatewayBase.h"
#include "extension/HostInterface.h"
#include "extension/MessageObject.h"
#include "prefs/PrefsManagerWrapper.h"
#include "tests/support/ChildLimits.h"
#include "tests/support/TestHost.h"
#include "tests/support/XmlText.h"
#include "tests/utils/xml/XMLTestSupport.h"
#include "utils/XMLInputLimits.h"
#include "utils/XMLParser.h"

namespace ondrel::testing::xml {
namespace {

constexpr int kSeconds = 5;
constexpr std::size_t kMemoryBytes = std::size_t{512} << 20;

// Runs `check` in a child limited to kSeconds of CPU time and (unsanitized) kMemoryBytes of
// address space. The child exits 0 when `check` holds, 1 when it does not; a blow-up kills it
// or makes its allocation fail.
void InChild(std::function<bool()> const& check) {
  auto const start = std::chrono::steady_clock::now();
  pid_t const child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit cpu{kSeconds, kSeconds};
    setrlimit(RLIMIT_CPU, &cpu);
    LimitThisProcess(kMemoryBytes, 2 * kSeconds);
    bool ok = false;
    try {
      ok = check();
    } catch (...) {
    }
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the document was not refused";
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2 * kSeconds));
}

// Opening and closing tags for the elements of `path` ("a/b/c"), outermost first.
std::pair<std::string, std::string> Elements(std::string const& path) {
  std::string open, close;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t const slash = std::min(path.find('/', start), path.size());
    std::string const name = path.substr(start, slash - start);
    open += "<" + name + ">";
    close = "</" + name + ">" + close;
    start = slash + 1;
  }
  return {open, close};
}

// One internal entity of 40 KB referenced 13,000 times in the element at `path`: 80 KB of
// text, 520 MB once expanded.
std::string EntityDocument(std::string const& path) {
  auto const [open, close] = Elements(path);
  std::string const root = path.substr(0, path.find('/'));
  std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE " + root + " [<!ENTITY e \"" +
                    std::string(40000, 'a') + "\">]>" + open;
  for (int i = 0; i < 13000; ++i)
    doc += "&e;";
  return doc + close;
}

// The element at `path` with 40,000 distinct attributes.
std::string AttributeDocument(std::string const& path) {
  auto [open, close] = Elements(path);
  std::string attributes;
  for (int i = 0; i < 40000; ++i)
    attributes += " a" + std::to_string(i) + "=\"\"";
  open.insert(open.size() - 1, attributes);
  return open + "t" + close;
}

struct Hostile {
  char const* name;
  std::function<std::string(std::string const&)> make;
};

Hostile const kDocuments[] = {{"entity expansion", EntityDocument},
                              {"many attributes", AttributeDocument}};

TEST(XMLHostileInput, TheWrapperRefusesTextsAndFiles) {
  TempFolder folder;
  for (auto const& hostile : kDocuments) {
    SCOPED_TRACE(hostile.name);
    std::string const text = hostile.make("r/title");
    std::string const path = folder.write("hostile.xml", text);
    InChild([&] {
      ArvoUtils::XMLParser fromText;
      ArvoUtils::XMLParser fromFile;
      return !fromText.initWithXMLString(text) && !fromFile.initWithXMLPath(path);
    });
  }
}

TEST(XMLHostileInput, ANotificationPayloadShowsNothing) {
  for (auto const& hostile : kDocuments) {
    SCOPED_TRACE(hostile.name);
    std::string const payload = hostile.make("TrayNotificationData/title");
    InChild([&] {
      TestHost host;
      InitializationStructure init = host.Record();
      if (!initialize("<CommandLineArguments/>", &init))
        return false;
      host.SetResponder([](SentMessage const& m) -> std::optional<std::string> {
        if (m.message == "GetValue")
          return std::string("true");
        return std::nullopt;
      });
      IncomingRecord record("ShowTrayNotification", payload);
      ReleaseFnPtr release = nullptr;
      std::string const reply = processMessage(record.get(), &release);
      return reply == "Success" && host.SentWithCommand("SendMsgtoNotificationCenter").empty();
    });
  }
}

TEST(XMLHostileInput, ACommandDocumentGivesTheDefaults) {
  for (auto const& hostile : kDocuments) {
    SCOPED_TRACE(hostile.name);
    std::string const document = hostile.make("command/message");
    InChild([&] {
      MessageObject const message(document);
      return message.targetType == "Invalid" && message.message.empty();
    });
  }
}

TEST(XMLHostileInput, ALocalConfigurationIsRefused) {
  TempFolder folder;
  for (auto const& hostile : kDocuments) {
    SCOPED_TRACE(hostile.name);
    std::string const path = folder.write(
        "ZelConfig.xml", hostile.make("ZelConfig/redirections/hostRedirections/link/from"));
    InChild([&] {
      TestHost host;
      InitializationStructure init = host.Record();
      host.SetResponder([&path](SentMessage const&) -> std::optional<std::string> {
        return "<localConfig><output>" + EscapeXmlText(path) + "</output></localConfig>";
      });
      ExternalGatewayBase gateway;
      gateway.registerHost(&init);
      PrefsManagerClientInfo info{"Client", "1.0", "", "ZelPrefs_CoreExt", "1.0", "suite", false};
      PrefsManagerWrapper wrapper(&gateway, info);
      return !wrapper.initLocalConfig();
    });
  }
}

std::string WithAttributes(int count, std::string const& value) {
  std::string doc = "<r><e";
  for (int i = 0; i < count; ++i)
    doc += " a" + std::to_string(i) + "=\"" + value + "\"";
  return doc + "/></r>";
}

std::string Utf16LE(std::string const& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// The attribute count is taken per element as the parser reads it; files are read in the
// encodings the count can follow, and refused in others.
TEST(XMLInputLimits, AttributesPerElementAndFileEncodings) {
  using ondrel::internal::XMLInputLimits;
  int const limit = XMLInputLimits::kMaxAttributesPerElement;
  struct Case {
    char const* name;
    std::string bytes;
    bool accepted;
  };
  Case const cases[] = {
      {"at the limit", WithAttributes(limit, "v"), true},
      {"one more", WithAttributes(limit + 1, "v"), false},
      {"'=', '>' and the other quote inside values count nothing", WithAttributes(limit, "x=y>'z"),
       true},
      {"'=' in text, comments and end tags counts nothing",
       "<r>" + std::string(1000, '=') + "<!--" + std::string(1000, '=') + "--></r>", true},
      {"a '<' inside a value ends the tag, as the parser reads it",
       "<r><e a=\"<\"" + WithAttributes(limit, "v").substr(3), true},
      {"many elements of many attributes each",
       WithAttributes(limit, "v") + WithAttributes(limit, "v"), true},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(XMLInputLimits::CheckText(c.bytes, error), c.accepted) << error;
    EXPECT_EQ(XMLInputLimits::CheckFile(c.bytes, error), c.accepted) << error;
  }
  Case const files[] = {
      {"UTF-16 with its mark, at the limit", Utf16LE(WithAttributes(limit, "v")), true},
      {"UTF-16 with its mark, one more", Utf16LE(WithAttributes(limit + 1, "v")), false},
      {"declared ISO-8859-1", "<?xml version='1.0' encoding='ISO-8859-1'?><r/>", true},
      {"declared Shift_JIS", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r/>", true},
      {"declared ISO-2022-JP", "<?xml version='1.0' encoding='ISO-2022-JP'?><r/>", false},
      {"declared EBCDIC", "<?xml version='1.0' encoding='IBM037'?><r/>", false},
      {"UTF-16 declaring Latin-1", Utf16LE("<?xml version='1.0' encoding='ISO-8859-1'?><r/>"),
       false},
  };
  for (auto const& c : files) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(XMLInputLimits::CheckFile(c.bytes, error), c.accepted) << error;
  }
}

}  // namespace
}  // namespace ondrel::testing::xml
