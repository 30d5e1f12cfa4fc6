// Hostile input at each of the host's doors — the session's lines, command documents, gettext
// catalogs and the key file — each handled in a child process under a memory and a time bound:
// every case is answered or refused in a few seconds, with memory in proportion to the input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/model/Hints.h"
#include "host/model/LineReader.h"
#include "host/peers/l10n/Dictionary.h"
#include "host/peers/l10n/LocalizationPeer.h"
#include "host/peers/prefs/SecretBox.h"
#include "host/protocol/NotifyOptions.h"
#include "host/xml/CommandDocument.h"
#include "host/xml/XmlDocument.h"
#include "tests/support/HostTestSupport.h"

namespace ondrel::host {
namespace {

using testing::Bounds;
using testing::ChildOptions;
using testing::ChildProcess;
using testing::Env;
using testing::MakeDirs;
using testing::RunBounded;
using testing::TempDir;
using testing::WriteFile;
using namespace std::string_literals;

std::string const kHost = std::string(ONDREL_HOST_PROGRAM);
constexpr size_t kMiB = size_t{1} << 20;

std::string Repeat(std::string const& part, size_t times) {
  std::string out;
  out.reserve(part.size() * times);
  for (size_t i = 0; i < times; ++i)
    out += part;
  return out;
}

// The names are numbered because a repeated attribute is an XML error in itself, and the document
// would then be refused for that and not for its size.
std::string ManyAttributes(size_t count) {
  std::string out = "<a";
  for (size_t i = 0; i < count; ++i)
    out += " a" + std::to_string(i) + "=\"\"";
  return out + "/>";
}

// Ten entities, each ten of the one before: reading the root's text would give 10^9 "lol"s.
std::string LaughingEntities() {
  std::string doc = "<!DOCTYPE command [<!ENTITY l0 \"lol\">";
  // Each level names the one before ten times: l1 stands for 30 bytes of text, l2 for 300 and l9
  // for 3,000,000,000, while a level adds just 55 bytes to the document.
  for (int i = 1; i < 10; ++i) {
    doc += "<!ENTITY l" + std::to_string(i) + " \"" +
           Repeat("&l" + std::to_string(i - 1) + ";", 10) + "\">";
  }
  return doc + "]><command><message>&l9;</message></command>";
}

// 100,000 default attributes for the root, declared in the document type: no start tag shows
// them, and the parser would check them pairwise.
std::string AttributeDefaults() {
  std::string doc = "<!DOCTYPE command [<!ATTLIST command";
  for (int i = 0; i < 100000; ++i)
    doc += " a" + std::to_string(i) + " CDATA \"1\"";
  return doc + ">]><command><message>GetAppletRelation</message></command>";
}

// The request ID is what the test looks for in the second reply, and the final newline makes this
// a complete line.
std::string const kMarker =
    "<command><requestID>marker</requestID><targetType>Core</targetType>"
    "<message>GetAppletRelation</message></command>\n";

// One session line each, written in pieces so that the test itself stays small; every one is
// followed by a request that must still be answered.
struct SessionCase {
  char const* name;
  size_t bytes;  // of the hostile line
  // Returns `size` bytes of the line from offset `from`. The line must hold no newline of its own,
  // or the session would see several lines and send more replies than the test expects.
  std::function<std::string(size_t from, size_t size)> piece;
};

// The offset does not matter because all bytes are the same, so the 64 MiB line is never built
// whole here.
std::string Filler(size_t, size_t size) {
  return std::string(size, 'a');
}

TEST(HostileInput, SessionLinesAreAnsweredOneByOneWithinBounds) {
  std::string const laughs = LaughingEntities();
  std::string const defaults = AttributeDefaults();
  std::string const attributes = "<command>" + ManyAttributes(200000) + "</command>";
  std::string const deep = Repeat("<a>", 100000) + Repeat("</a>", 100000);
  // The s suffix keeps the length of the literal; as a plain C string it would end at the NUL, and
  // the bytes after it would never be sent.
  std::string const bytes = "<command><message>\xff\x00\x1b</message></command>"s;
  // The returned function refers to the string and does not copy it, so the string must outlive
  // `cases`. The four named strings above do; a temporary would leave a dangling reference.
  auto text = [](std::string const& whole) {
    return [&whole](size_t from, size_t size) { return whole.substr(from, size); };
  };
  SessionCase const cases[] = {
      {"a line of 64 MiB", 64 * kMiB, &Filler},
      {"a line just over the limit", LineReader::kMaxLineBytes + 1, &Filler},
      {"entity declarations", laughs.size(), text(laughs)},
      {"100,000 attribute defaults", defaults.size(), text(defaults)},
      {"200,000 attributes", attributes.size(), text(attributes)},
      {"100,000 nested elements", deep.size(), text(deep)},
      {"invalid UTF-8, NUL and ESC", bytes.size(), text(bytes)},
  };
  TempDir config;
  for (auto const& c : cases) {
    // The memory bound equals the length of the longest line, so a host that held that line whole,
    // on top of its own memory, would go over it.
    Bounds const bounds{64 * kMiB, 10};
    ChildProcess child(
        {kHost, "--terminal", "session"},
        Env{{"XDG_CONFIG_HOME", config.path()}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}},
        ChildOptions{bounds, false});
    constexpr size_t kPiece = 64 << 10;
    for (size_t at = 0; at < c.bytes; at += kPiece)
      child.write(c.piece(at, std::min(kPiece, c.bytes - at)));
    // The leading newline ends the hostile line, which has none itself. Without it the marker
    // would become part of that line and get no reply of its own.
    child.write("\n" + kMarker);
    // The end of input is what lets the session finish; the wait below depends on it.
    child.closeInput();
    int const status = child.wait();
    EXPECT_EQ(testing::Overstepped(bounds, status, child.peakKiB()), "") << c.name;
    // The refused line decides the exit status, even though the request after it was answered.
    EXPECT_EQ(status, 1) << c.name << ": " << child.err();
    std::vector<HostMessage> replies;
    std::string const out = child.out();
    // Takes only replies that end in a newline. An unfinished one at the end is not counted, and
    // the size check below then fails.
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
         start = end + 1) {
      HostMessage m;
      EXPECT_TRUE(CommandDocument::Read(out.substr(start, end - start), m))
          << c.name << ": a reply that is not a document";
      replies.push_back(m);
    }
    // Stops the test here on any other count, since the checks below index both replies.
    ASSERT_EQ(replies.size(), 2u) << c.name << ":\n" << out;
    EXPECT_EQ(replies[0].message, "Error") << c.name;
    EXPECT_EQ(replies[0].targetType, "Reply") << c.name;
    XmlDocument error;
    ASSERT_TRUE(error.parse(replies[0].xmlData)) << replies[0].xmlData;
    // Lines are counted from 1, and each case has a fresh host, so the hostile line is the first.
    EXPECT_EQ(error.textOr("/error/line"), "1") << c.name;
    EXPECT_NE(error.textOr("/error/reason"), "") << c.name;
    EXPECT_EQ(replies[1].requestID, "marker") << c.name;
  }
}

// Reads each document in a child of its own and compares the one word it reports. The last case
// shows the other side of the limits: a large document that keeps within them must still be read.
TEST(HostileInput, CommandDocumentsAreReadOrRefusedWithinBounds) {
  struct Case {
    char const* name;
    // Called inside the child, so building the document counts towards the bounds too. This is one
    // reason why the memory bound here is far above the session test's: the 64 MiB text exists
    // whole before it is read.
    std::function<std::string()> document;
    bool accepted;
  } const cases[] = {
      {"entities used a billion times", &LaughingEntities, false},
      {"one large entity used many times",
       [] {
         // No nesting is needed to blow up: 20,000 uses of 100,000 bytes come to 2,000,000,000
         // bytes of text from a document of about 160 KB.
         return "<!DOCTYPE command [<!ENTITY e \"" + std::string(100000, 'x') +
                "\">]><command><message>" + Repeat("&e;", 20000) + "</message></command>";
       },
       false},
      {"an external entity naming a device",
       [] {
         // The device never reaches an end, so a parser that opened it would read until one of the
         // bounds was hit.
         return std::string(
             "<!DOCTYPE command [<!ENTITY e SYSTEM \"file:///dev/zero\">]>"
             "<command><message>&e;</message></command>");
       },
       false},
      {"100,000 attribute defaults", &AttributeDefaults, false},
      {"200,000 attributes", [] { return "<command>" + ManyAttributes(200000) + "</command>"; },
       false},
      {"100,000 nested elements",
       [] { return "<command>" + Repeat("<a>", 100000) + Repeat("</a>", 100000) + "</command>"; },
       false},
      {"a text of 64 MiB",
       [] { return "<command><message>" + std::string(64 * kMiB, 'x') + "</message></command>"; },
       false},
      {"large and sound: 1,000 elements at the attribute limit",
       [] {
         // The attribute limit holds for one element, not for the document. A thousand siblings
         // that each reach it exactly are therefore accepted, and the nesting stays at four
         // levels.
         return "<command><xmlData><r>" +
                Repeat(ManyAttributes(XmlDocument::kMaxAttributesPerElement), 1000) +
                "</r></xmlData></command>";
       },
       true},
  };
  for (auto const& c : cases) {
    Bounds const bounds{768 * kMiB, 10};
    auto const outcome = RunBounded(
        [&c] {
          HostMessage m;
          return std::string(CommandDocument::Read(c.document(), m) ? "read" : "refused");
        },
        ChildOptions{bounds, false});
    EXPECT_EQ(outcome.overstepped(bounds), "") << c.name;
    EXPECT_EQ(outcome.said, c.accepted ? "read" : "refused") << c.name;
  }
}

// A Notify's hints as they come off the bus: read within bounds and kept as the bus gave them,
// or refused with a reason, each in a few milliseconds' work and memory in proportion; what is
// kept goes out again as the same value. The sizes are those that once took the service to
// hundreds of megabytes and seconds a request.
TEST(HostileInput, NotifyHintsAreKeptOrRefusedWithinBounds) {
  // The buffer is handed over with g_free, so it is released with the variant. TRUE tells GLib
  // that the data is in normal form, which zero bytes are for "ay" and, as false, for the booleans
  // below.
  auto bytes = [](size_t n) {
    return g_variant_new_from_data(G_VARIANT_TYPE("ay"), g_malloc0(n), n, TRUE, g_free, nullptr);
  };
  auto booleans = [](size_t n) {
    return g_variant_new_from_data(G_VARIANT_TYPE("ab"), g_malloc0(n), n, TRUE, g_free, nullptr);
  };
  auto texts = [](size_t n) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    for (size_t i = 0; i < n; ++i)
      g_variant_builder_add(&b, "s", "x");
    return g_variant_builder_end(&b);
  };
  // The cases sit on both sides of the limits. An array of kMaxValues texts is already refused,
  // while one text fewer is kept; a change in how values are counted would show in one of the two.
  struct Case {
    char const* name;
    std::function<GVariant*()> hint;
    char const* said;  // "kept", or the start of the reason
  } const cases[] = {
      {"a 900,000-byte image", [&] { return bytes(900000); }, "option \"hints\": hints of"},
      {"1,000,000 booleans", [&] { return booleans(1000000); }, "option \"hints\": hints of"},
      {"4,096 texts in an array", [&] { return texts(Hints::kMaxValues); },
       "option \"hints\": hints of more than 4096 values"},
      {"an image just within the size", [&] { return bytes(Hints::kMaxBytes - 64); }, "kept"},
      {"4,095 texts", [&] { return texts(Hints::kMaxValues - 1); }, "kept"},
  };
  for (auto const& c : cases) {
    Bounds const bounds{48 * kMiB, 5};
    auto const outcome = RunBounded(
        [&c] {
          GVariantBuilder hints;
          g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
          // The builder takes over the floating reference from the hint function, so there is
          // nothing to release here.
          g_variant_builder_add(&hints, "{sv}", "x-big", c.hint());
          GVariantBuilder options;
          g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
          g_variant_builder_add(&options, "{sv}", "hints", g_variant_builder_end(&hints));
          // Sinking the floating reference makes this code the owner of the request, which the
          // unref at the end balances.
          GVariant* request = g_variant_ref_sink(g_variant_builder_end(&options));
          NotificationRequest parsed;
          std::vector<std::string> languages;
          Result const read = NotifyOptions::Parse(request, parsed, languages);
          std::string said = read ? "kept" : read.error();
          if (read) {
            // Out again as it came, the very value.
            GVariant* out = Hints::ToVariant(parsed.hints.at(0));
            // The lookup unwraps the dictionary's variant, so the comparison below is between
            // plain values and not between a value and its wrapper. It also returns a reference of
            // its own.
            GVariant* in = g_variant_lookup_value(request, "hints", nullptr);
            GVariant* original = g_variant_lookup_value(in, "x-big", nullptr);
            if (out == nullptr || !g_variant_equal(out, original))
              said = "changed";
            // The references are released even when the comparison fails; `out` may be null, and
            // g_variant_unref does not accept that.
            for (GVariant* v : {out, in, original}) {
              if (v != nullptr)
                g_variant_unref(v);
            }
          }
          g_variant_unref(request);
          return said;
        },
        ChildOptions{bounds, false});
    EXPECT_EQ(outcome.overstepped(bounds), "") << c.name;
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
    // reason may go on with figures that the table leaves out.
    EXPECT_EQ(outcome.said.rfind(c.said, 0), 0u) << c.name << ": " << outcome.said;
  }
}

// A catalog whose `entries` translations all point at one string of `shared` bytes.
std::string OverlappingCatalog(uint32_t entries, uint32_t shared) {
  // The two tables follow the 28-byte header, with 8 bytes for each entry in each. For 100,000
  // entries the translations table starts at 800,028 and the strings at 1,600,028.
  uint32_t const originals = 28;
  uint32_t const translations = originals + 8 * entries;
  uint32_t const strings = translations + 8 * entries;
  std::string ids;
  std::vector<uint32_t> idOffsets;
  for (uint32_t i = 0; i < entries; ++i) {
    // Taken before the id is appended, so the offset points at its first byte.
    idOffsets.push_back(strings + static_cast<uint32_t>(ids.size()));
    ids += "k" + std::to_string(i) + '\0';
  }
  uint32_t const text = strings + static_cast<uint32_t>(ids.size());
  std::string out;
  auto word = [&out](uint32_t v) { out.append(reinterpret_cast<char const*>(&v), 4); };
  // The header in its fixed order: magic, revision, count, the offsets of both tables, then the
  // size and offset of a hash table, which is left out.
  for (uint32_t v : {0x950412deu, 0u, entries, originals, translations, 0u, 0u})
    word(v);
  for (uint32_t i = 0; i < entries; ++i) {
    // The added one is for the "k" in front of the number. The terminating NUL must not be counted
    // in a catalog's lengths.
    word(static_cast<uint32_t>(std::to_string(i).size() + 1));
    word(idOffsets[i]);
  }
  for (uint32_t i = 0; i < entries; ++i) {
    // Every entry gets the same pair. With 100,000 entries and 3,400,000 bytes a file of about 5.7
    // MB describes 340 GB of text, which a reader that copied each translation would try to hold.
    word(shared);
    word(text);
  }
  return out + ids + std::string(shared, 'x') + '\0';
}

TEST(HostileInput, CatalogsAreLoadedOrRefusedWithinBounds) {
  // Sharing alone is no ground for refusal: 20,000 entries on one 10-byte text come to 200,000
  // bytes and must load.
  struct Case {
    char const* name;
    std::function<std::string()> bytes;
    char const* refusal;  // null: loads
  } const cases[] = {
      {"100,000 entries sharing one 3.4 MB text",
       [] { return OverlappingCatalog(100000, 3400000); }, "share"},
      {"a count far beyond the file",
       [] {
         std::string catalog = testing::BuildCatalog({{"a", "b"}});
         // Bytes 8 to 11 hold the count. Low byte first they now give 0x0fffffff; at 8 bytes an
         // entry the table would take 2,147,483,640 bytes, which still fits 32 bits, so the size
         // has to be compared with the file and not just checked for overflow.
         catalog[8] = catalog[9] = catalog[10] = '\xff';
         catalog[11] = '\x0f';
         return catalog;
       },
       "outside the file"},
      {"tables pointing past the end",
       [] {
         std::string catalog = testing::BuildCatalog({{"a", "b"}});
         // Bytes 16 to 19 hold the offset of the translations table. With all four set, it is the
         // largest 32-bit value in either byte order.
         catalog[16] = catalog[17] = catalog[18] = catalog[19] = '\xff';
         return catalog;
       },
       "outside the file"},
      {"a sound catalog of 20,000 entries sharing one short text",
       [] { return OverlappingCatalog(20000, 10); }, nullptr},
  };
  for (auto const& c : cases) {
    Bounds const bounds{256 * kMiB, 10};
    auto const outcome = RunBounded(
        [&c] {
          Dictionary d;
          Result const parsed = d.parse(c.bytes(), "x.mo");
          return parsed ? std::string("loaded") : parsed.error();
        },
        ChildOptions{bounds, false});
    EXPECT_EQ(outcome.overstepped(bounds), "") << c.name;
    if (c.refusal == nullptr) {
      EXPECT_EQ(outcome.said, "loaded") << c.name;
    } else {
      EXPECT_NE(outcome.said.find(c.refusal), std::string::npos) << c.name << ": " << outcome.said;
    }
  }
}

// The language comes from LANG, which leads to the French catalog. A refused catalog ends the
// command with status 1 before anything is shown; it does not fall back to the untranslated title.
TEST(HostileInput, AnUnusableCatalogStopsNotifyWithItsReason) {
  TempDir applet, config;
  std::string const messages = applet / "Resources/Nimbrel/Dictionary/fr/LC_MESSAGES";
  MakeDirs(messages);
  WriteFile(messages + "/Nimbrel_CoreExt.mo", OverlappingCatalog(100000, 3400000));
  Bounds const bounds{128 * kMiB, 10};
  auto const r = testing::Run({kHost, "--terminal", "--applet-dir", applet.path(), "notify",
                               "--localize", "--title", "Build finished"},
                              testing::HostEnv({{"XDG_CONFIG_HOME", config.path()},
                                                {"LANG", "fr_FR.UTF-8"},
                                                {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}}),
                              {}, ChildOptions{bounds, false});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Nimbrel_CoreExt.mo"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("share"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("[notification]"), std::string::npos) << "nothing is shown: " << r.err;
  EXPECT_EQ(r.out, "");
}

// Opening a FIFO for reading normally blocks until a writer appears, and none ever does here, so
// an open would run into the time bound. The reply is the one for a text that is not found.
TEST(HostileInput, AFifoInACatalogsPlaceIsNeverOpened) {
  TempDir applet;
  std::string const messages = applet / "Resources/Nimbrel/Dictionary/fr/LC_MESSAGES";
  MakeDirs(messages);
  ASSERT_EQ(mkfifo((messages + "/Nimbrel_CoreExt.mo").c_str(), 0600), 0);
  Bounds const bounds{64 * kMiB, 5};
  auto const outcome = RunBounded(
      [&] {
        // With French as the sole language, no other catalog can answer in place of the FIFO.
        LocalizationPeer peer(applet.path(), {"fr"});
        return peer.handle("<localize><appletID>Nimbrel_CoreExt</appletID><path>" + applet.path() +
                           "/Resources/Nimbrel/Dictionary</path><localizeData><data>k</data>"
                           "</localizeData></localize>");
      },
      ChildOptions{bounds, false});
  EXPECT_EQ(outcome.overstepped(bounds), "");
  EXPECT_EQ(outcome.said, "<undefined/>");
}

// Tries each kind of file in the key's place, once for opening and once for sealing. Both must
// refuse with the same reason, or both must take the key.
TEST(HostileInput, OnlyARegular32ByteFileIsTakenForTheKey) {
  struct Case {
    char const* name;
    std::function<void(std::string const&)> make;
    char const* refusal;  // null: the key is taken
  } const cases[] = {
      {"a FIFO", [](std::string const& p) { mkfifo(p.c_str(), 0600); }, "32-byte regular file"},
      {"a folder", [](std::string const& p) { mkdir(p.c_str(), 0700); }, "32-byte regular file"},
      {"a symbolic link to a key",
       [](std::string const& p) {
         WriteFile(p + ".real", std::string(32, 'k'));
         // The target is a proper key in size and mode, so the link is all that can be refused.
         chmod((p + ".real").c_str(), 0600);
         EXPECT_EQ(symlink((p + ".real").c_str(), p.c_str()), 0);
       },
       "symbolic link"},
      {"31 bytes", [](std::string const& p) { WriteFile(p, std::string(31, 'k')); },
       "32-byte regular file"},
      {"33 bytes", [](std::string const& p) { WriteFile(p, std::string(33, 'k')); },
       "32-byte regular file"},
      {"a sparse file of 1 GiB",
       [](std::string const& p) {
         WriteFile(p, "");
         // Sets the length without writing data. Reading the file whole would take 1 GiB against a
         // bound of 64 MiB, so the size has to be checked before the contents are read.
         EXPECT_EQ(truncate(p.c_str(), static_cast<off_t>(1024 * kMiB)), 0);
       },
       "32-byte regular file"},
      {"32 bytes", [](std::string const& p) { WriteFile(p, std::string(32, 'k')); }, nullptr},
  };
  for (auto const& c : cases) {
    TempDir dir;
    std::string const key = dir / "preferences.key";
    c.make(key);
    // Gives each kind the same private mode, so that permissions do not become the reason for a
    // refusal. For the symbolic link, chmod changes the target.
    chmod(key.c_str(), 0600);
    Bounds const bounds{64 * kMiB, 5};
    // Both rounds use the same path, so the first must leave the file in a state that gives the
    // second the same result.
    for (bool sealing : {false, true}) {
      auto const outcome = RunBounded(
          [&] {
            // Opening needs the key only for a value in the sealed format; a key that is taken
            // then fails to open this one.
            SecretBox box(key);
            std::string out;
            Result const done = sealing ? box.seal("v", "a", out)
                                        : box.open("v1" + std::string(28, '\0'), "a", out);
            return done || done.error().find("does not open") != std::string::npos
                       ? std::string("taken")
                       : done.error();
          },
          ChildOptions{bounds, false});
      EXPECT_EQ(outcome.overstepped(bounds), "") << c.name;
      if (c.refusal == nullptr) {
        EXPECT_EQ(outcome.said, "taken") << c.name;
      } else {
        EXPECT_NE(outcome.said.find(c.refusal), std::string::npos)
            << c.name << ": " << outcome.said;
      }
    }
  }
}

// The same FIFO through the whole program: the command must end by itself with status 1 and name
// the key file, and not wait for a writer. The folder and the FIFO get private modes, which leaves
// the kind of file as the thing to refuse.
TEST(HostileInput, AFifoKeyFailsAnEncryptedSetAtOnce) {
  TempDir config;
  MakeDirs(config / "ondrel");
  chmod((config / "ondrel").c_str(), 0700);
  ASSERT_EQ(mkfifo((config / "ondrel/preferences.key").c_str(), 0600), 0);
  Bounds const bounds{64 * kMiB, 10};
  auto const r =
      testing::Run({kHost, "prefs", "set", "--encrypted", "token", "s3cret"},
                   Env{{"XDG_CONFIG_HOME", config.path()}}, {}, ChildOptions{bounds, false});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("preferences.key is not a 32-byte regular file"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace ondrel::host
