// Hostile documents at every door where outside XML enters the library — the wrapper itself,
// a "ShowTrayNotification" payload through processMessage, a command document and the local
// configuration file — each run in a child process under the bound its table names (CPU time
// and, unsanitized, address space): refused (or answered) within it and without a blow-up,
// never killing the child.
#include <fcntl.h>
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

constexpr std::size_t kMiB = std::size_t{1} << 20;

// What a hostile input may cost at most: CPU seconds, and address space (unsanitized builds).
struct Bound {
  unsigned seconds;
  std::size_t memoryBytes;
};

// The one bound of every case below: far above what a refusal costs, far below the blow-up.
constexpr Bound kRefusedAtOnce{5, 512 * kMiB};

// Runs `check` in a child limited to `bound`. The child exits 0 when `check` holds, 1 when it
// does not; a blow-up kills it or makes its allocation fail.
void InChild(Bound const& bound, std::function<bool()> const& check) {
  auto const start = std::chrono::steady_clock::now();
  pid_t const child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit cpu{bound.seconds, bound.seconds};
    setrlimit(RLIMIT_CPU, &cpu);
    LimitThisProcess(bound.memoryBytes, 2 * bound.seconds);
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
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2 * bound.seconds));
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

std::string RootOf(std::string const& path) {
  return path.substr(0, path.find('/'));
}

std::string LeafOf(std::string const& path) {
  return path.substr(path.rfind('/') + 1);
}

// One internal entity of 40 KB referenced 13,000 times in the element at `path`: 80 KB of
// text, 520 MB once expanded.
std::string EntityDocument(std::string const& path) {
  auto const [open, close] = Elements(path);
  std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE " + RootOf(path) + " [<!ENTITY e \"" +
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

// 200,000 default attributes declared for the element at `path` (3.5 MB), which its start tag
// does not show: the parser checks them pairwise, about 18 s when they are accepted.
std::string AttributeDefaultsDocument(std::string const& path) {
  auto const [open, close] = Elements(path);
  std::string doc = "<!DOCTYPE " + RootOf(path) + " [<!ATTLIST " + LeafOf(path);
  for (int i = 0; i < 200000; ++i)
    doc += " a" + std::to_string(i) + " CDATA \"1\"";
  return doc + ">]>" + open + "t" + close;
}

struct Hostile {
  char const* name;
  std::function<std::string(std::string const&)> make;
  Bound bound;
};

Hostile const kDocuments[] = {{"entity expansion", EntityDocument, kRefusedAtOnce},
                              {"many attributes", AttributeDocument, kRefusedAtOnce},
                              {"attribute defaults", AttributeDefaultsDocument, kRefusedAtOnce}};

TEST(XMLHostileInput, TheWrapperRefusesTextsAndFiles) {
  TempFolder folder;
  for (auto const& hostile : kDocuments) {
    SCOPED_TRACE(hostile.name);
    std::string const text = hostile.make("r/title");
    std::string const path = folder.write("hostile.xml", text);
    InChild(hostile.bound, [&] {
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
    InChild(hostile.bound, [&] {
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
    InChild(hostile.bound, [&] {
      MessageObject const message(document);
      return message.targetType == "Invalid" && message.message.empty();
    });
  }
}

// initLocalConfig on the file at `path`, named by the preferences component's answer;
// `redirected` receives what "http://a/x" becomes afterwards.
bool LoadLocalConfiguration(std::string const& path, std::string& redirected) {
  TestHost host;
  InitializationStructure init = host.Record();
  host.SetResponder([&path](SentMessage const&) -> std::optional<std::string> {
    return "<localConfig><output>" + EscapeXmlText(path) + "</output></localConfig>";
  });
  ExternalGatewayBase gateway;
  gateway.registerHost(&init);
  PrefsManagerClientInfo info{"Client", "1.0", "", "ZelPrefs_CoreExt", "1.0", "suite", false};
  PrefsManagerWrapper wrapper(&gateway, info);
  bool const loaded = wrapper.initLocalConfig();
  redirected = wrapper.getRedirectionUrl("http://a/x");
  return loaded;
}

// A configuration that would load, made larger than the bound by a comment.
std::string OversizedConfiguration(std::string const&) {
  std::string const config =
      "<ZelConfig><redirections><hostRedirections><link><from>http://a</from><to>http://b</to>"
      "</link></hostRedirections></redirections></ZelConfig>";
  std::size_t const filler = PrefsManagerWrapper::kMaxLocalConfigBytes + 1 - config.size() - 7;
  return config + "<!--" + std::string(filler, 'x') + "-->";
}

TEST(XMLHostileInput, ALocalConfigurationIsRefused) {
  TempFolder folder;
  std::string const path = folder.at("ZelConfig.xml");
  // `make` gives the file's content; none: a sparse file of 1 GiB (reading it needs the memory).
  struct Door {
    char const* name;
    std::function<std::string(std::string const&)> make;
    Bound bound;
  };
  std::vector<Door> doors;
  for (auto const& hostile : kDocuments)
    doors.push_back({hostile.name, hostile.make, hostile.bound});
  doors.push_back({"one byte over the size bound", OversizedConfiguration, kRefusedAtOnce});
  doors.push_back({"a sparse file of 1 GiB", nullptr, {5, 256 * kMiB}});
  for (auto const& door : doors) {
    SCOPED_TRACE(door.name);
    if (door.make) {
      folder.write("ZelConfig.xml", door.make("ZelConfig/redirections/hostRedirections/link/from"));
    } else {
      int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
      ::close(fd);
    }
    InChild(door.bound, [&] {
      std::string redirected;
      return !LoadLocalConfiguration(path, redirected) && redirected == "http://a/x";
    });
  }
}

// The bound itself: a configuration of exactly kMaxLocalConfigBytes loads.
TEST(XMLHostileInput, ALocalConfigurationAtTheSizeBoundLoads) {
  TempFolder folder;
  std::string content = OversizedConfiguration("");
  content.erase(content.size() - 4, 1);
  ASSERT_EQ(content.size(), PrefsManagerWrapper::kMaxLocalConfigBytes);
  std::string redirected;
  EXPECT_TRUE(LoadLocalConfiguration(folder.write("ZelConfig.xml", content), redirected));
  EXPECT_EQ(redirected, "http://b/x");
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
