// Property lists: the string values of the top dictionary, XML and binary forms, and the bounds
// that keep a small hostile list from taking the caller's time, memory or stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildLimits.h"
#include "tests/support/TempFolder.h"
#include "utils/FileUtils.h"
#include "utils/FileUtilsInternal.h"

using ArvoUtils::FileUtils;
using ondrel::testing::ReadFile;
using ondrel::testing::TempFolder;

namespace {

// Feeds hand-made property lists to PlistDictionaryString and BinaryPlistIsBounded and compares
// the answers with tables. XML lists are plain text, mostly put into a common frame; binary ones
// are assembled from objects, an offset table and a trailer, so that a test can damage a single
// byte. An empty optional stands for a refused list as well as for a key without a string value,
// which keeps both apart from an empty string. The last test goes through the public FileUtils
// readers instead and runs every case in a child process of its own.
std::optional<std::string> ValueOf(const std::string& list, const char* key = "K") {
  return ondrel::internal::PlistDictionaryString(list.data(), list.size(), key);
}

// The body lands directly in the top dictionary, so its outermost keys are the ones a lookup may
// find. The frame carries a document type with an external DTD, which means that every wrapped
// case also depends on that form being accepted.
std::string Wrapped(const std::string& dictionaryBody) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n" +
         dictionaryBody + "\n</dict>\n</plist>\n";
}

// The list is judged as a whole: an unknown element, stray text or a second top value after a good
// pair still voids the answer. Text is gathered across its pieces, so "a&amp;", the CDATA "<b>"
// and "&#x41;" (hexadecimal 41 is "A") join to "a&<b>A". With equal keys the later value wins.
TEST(PlistXml, TopDictionaryStrings) {
  struct Case {
    const char* name;
    std::string list;
    std::optional<std::string> expected;
  } const cases[] = {
      {"plain", Wrapped("<key>K</key><string>v</string>"), "v"},
      {"among others",
       Wrapped("<key>A</key><array><string>x</string></array><key>K</key>"
               "<string>v</string><key>B</key><true/>"),
       "v"},
      {"without the plist element", "<dict><key>K</key><string>v</string></dict>", "v"},
      {"entities, CDATA and comments",
       Wrapped("<key>K</key><string>a&amp;<![CDATA[<b>]]>"
               "<!-- c -->&#x41;</string>"),
       "a&<b>A"},
      {"empty string", Wrapped("<key>K</key><string/>"), ""},
      {"the last of equal keys",
       Wrapped("<key>K</key><string>1</string><key>K</key><string>2"
               "</string>"),
       "2"},
      {"a key where the value belongs", Wrapped("<key>K</key><key>v</key>"), "v"},
      {"not a string", Wrapped("<key>K</key><integer>3</integer>"), std::nullopt},
      {"only deeper", Wrapped("<key>A</key><dict><key>K</key><string>x</string></dict>"),
       std::nullopt},
      {"missing", Wrapped("<key>A</key><string>x</string>"), std::nullopt},
      {"top array", "<plist><array><string>K</string><string>v</string></array></plist>",
       std::nullopt},
      {"text between values", Wrapped("junk<key>K</key><string>v</string>"), std::nullopt},
      {"unknown element", Wrapped("<key>K</key><string>v</string><foo/>"), std::nullopt},
      {"element inside a string", Wrapped("<key>K</key><string>v<dict/></string>"), std::nullopt},
      {"value without its key", Wrapped("<string>v</string><key>K</key><string>v</string>"),
       std::nullopt},
      {"second top value", "<plist><dict><key>K</key><string>v</string></dict><dict/></plist>",
       std::nullopt},
      {"not well-formed", "<plist><dict><key>K</key><string>v</string></dict>", std::nullopt},
      {"empty plist", "<plist></plist>", std::nullopt},
      {"not XML", "this is not a property list", std::nullopt},
  };
  for (auto const& c : cases)
    EXPECT_EQ(ValueOf(c.list), c.expected) << c.name;
  EXPECT_EQ(ValueOf(""), std::nullopt);
}

// The streaming reader cannot stop at a declaration, so document types with declarations and
// elements with too many attributes are refused before it reads: attribute defaults from the
// internal subset would otherwise be applied to every start tag, pairwise (20,000 take a
// quarter of a second, a 16 MiB list minutes), and an entity could be an external one.
TEST(PlistXml, DocumentTypesWithDeclarationsAreRefused) {
  // This body gives "v" by itself, so in the rows that use it an empty result comes from what
  // stands before it.
  std::string const body = "<plist><dict><key>K</key><string>v</string></dict></plist>";
  std::string defaults;
  for (int i = 0; i < 20000; ++i)
    defaults += " a" + std::to_string(i) + " CDATA \"1\"";
  // 300 attributes on one element are well-formed XML, so this row is refused for their number and
  // not for a syntax error.
  std::string attributes;
  for (int i = 0; i < 300; ++i)
    attributes += " a" + std::to_string(i) + "=\"1\"";
  // The brackets around "&e;" would show an entity that was expanded, or one silently dropped, as
  // some text instead of no answer. In the row with a quoted ']' the bracket belongs to the system
  // identifier: a scan that ignores quotes could take it for the end of the subset and miss the
  // declaration that follows.
  struct Case {
    const char* name;
    std::string list;
    std::optional<std::string> expected;
  } const cases[] = {
      {"the usual external DTD, never read",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC \"-//X//DTD PLIST 1.0//EN\" "
       "\"http://example.invalid/PropertyList-1.0.dtd\">\n" +
           body,
       "v"},
      {"an empty internal subset", "<!DOCTYPE plist []>" + body, "v"},
      {"a subset of comments and instructions",
       "<!-- c --><!DOCTYPE plist [ <!-- c --> <?pi x?> ]>" + body, "v"},
      {"an external entity",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>\n"
       "<plist><dict><key>K</key><string>[&e;]</string></dict></plist>",
       std::nullopt},
      {"attribute defaults", "<!DOCTYPE plist [<!ATTLIST plist" + defaults + ">]>" + body,
       std::nullopt},
      {"an element declaration", "<!DOCTYPE plist [<!ELEMENT plist ANY>]>" + body, std::nullopt},
      {"a parameter-entity reference", "<!DOCTYPE plist [%p;]>" + body, std::nullopt},
      {"a subset after a quoted ']'",
       "<!DOCTYPE plist SYSTEM \"a]b\" [<!ATTLIST plist a CDATA \"1\">]>" + body, std::nullopt},
      {"too many attributes",
       "<plist" + attributes +
           "><dict><key>K</key><string>v</string>"
           "</dict></plist>",
       std::nullopt},
  };
  for (auto const& c : cases)
    EXPECT_EQ(ValueOf(c.list), c.expected) << c.name;
}

// ---- Binary lists, written here object by object: each object is its marker byte and its
// payload, references are one byte, object 0 is the top one unless told otherwise.

std::string BinaryList(const std::vector<std::string>& objects, unsigned char top = 0,
                       unsigned char offsetWidth = 1) {
  // The header takes eight bytes, so object 0 starts at offset 8.
  std::string data = "bplist00";
  std::vector<size_t> offsets;
  for (auto const& object : objects) {
    // An object's offset is the length of the data before it is added.
    offsets.push_back(data.size());
    data += object;
  }
  size_t const table = data.size();
  for (size_t offset : offsets) {
    // Offsets are written with the highest byte first: with width 2, offset 8 becomes 00 08.
    // Positions beyond eight bytes are filled with zeros, because shifting a 64-bit value by 64 or
    // more is undefined.
    for (int byte = offsetWidth - 1; byte >= 0; --byte)
      data += static_cast<char>(byte < 8 ? (offset >> (8 * byte)) & 0xFF : 0);
  }
  // The trailer is always the last 32 bytes. Its three eight-byte numbers (object count, top
  // object, table offset) have their highest byte first, so setting the last byte or two is enough
  // for small lists.
  std::string trailer(32, '\0');
  trailer[6] = static_cast<char>(offsetWidth);
  trailer[7] = 1;
  // One byte is written here, so a list made by this helper must stay below 256 objects. One-byte
  // references set the same bound.
  trailer[15] = static_cast<char>(objects.size());
  trailer[23] = static_cast<char>(top);
  // The table offset gets two bytes, which carries it up to 65535. With an offset width of 1 the
  // objects themselves must still start below 256.
  trailer[30] = static_cast<char>(table >> 8);
  trailer[31] = static_cast<char>(table & 0xFF);
  return data + trailer;
}

// Takes ints because values above 127 would not fit a plain char initializer where char is signed.
// Unlike a string literal, the list may also hold zero bytes without being cut short.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes)
    out += static_cast<char>(b);
  return out;
}

// {"K": a0}, where each array a(i) holds a(i+1) twice.
std::string DoublingChain(int levels) {
  // Object 0 is a dictionary with one pair: key reference 1, value reference 2. The arrays
  // therefore start at index 2.
  std::vector<std::string> objects = {Bytes({0xD1, 1, 2}), "\x51K"};
  // Array i is object 2 + i and names object 3 + i twice. The last array thus names the string
  // added after the loop. Written out in full, the chain has 2^levels strings: 4,096 for 12 levels
  // and 1,048,576 for 20, though the data grows by just three bytes and one table entry a level.
  for (int i = 0; i < levels; ++i)
    objects.push_back(Bytes({0xA2, 3 + i, 3 + i}));
  objects.push_back("\x51x");
  return BinaryList(objects);
}

TEST(PlistBinary, TopDictionaryStrings) {
  std::string const kv = BinaryList({Bytes({0xD1, 1, 2}), "\x51K", "\x53val"});
  EXPECT_EQ(ValueOf(kv), "val");
  EXPECT_EQ(ValueOf(kv, "other"), std::nullopt);
  // The value is an integer object, so the key is present but has no string to give.
  EXPECT_EQ(ValueOf(BinaryList({Bytes({0xD1, 1, 2}), "\x51K", Bytes({0x10, 7})})), std::nullopt);
  // The top object is an array, which has no keys to look up.
  EXPECT_EQ(ValueOf(BinaryList({Bytes({0xA1, 1}), "\x51K"})), std::nullopt);
  // The literal is split after "\x53" because a hexadecimal escape would swallow the following "a"
  // as a further digit. The explicit length 4 keeps the zero byte in the object; the value
  // returned ends in front of that byte.
  EXPECT_EQ(ValueOf(BinaryList({Bytes({0xD1, 1, 2}), "\x51K",
                                std::string("\x53"
                                            "a\0b",
                                            4)})),
            "a");
}

TEST(PlistBinary, OnlyBoundedGraphsInsideTheDataAreParsed) {
  // This list is 52 bytes long: 8 for the header, 9 for the objects, 3 for the table at offset 17
  // and 32 for the trailer. The damaged copies below differ from it in one byte each.
  std::string const good = BinaryList({Bytes({0xD1, 1, 2}), "\x51K", "\x53val"});
  std::string badMagic = good;
  badMagic[7] = '1';
  std::string badOffsetWidth = good;
  // Size minus 26 is trailer byte 6, the offset width.
  badOffsetWidth[badOffsetWidth.size() - 26] = 3;
  std::string tableOutside = good;
  // Trailer byte 30 is the second lowest of the table offset, which changes from 17 to 0x7F11, or
  // 32529, far beyond the 52 bytes.
  tableOutside[tableOutside.size() - 2] = 0x7F;
  std::string tooManyObjects = good;
  // Trailer byte 15 is the low byte of the object count, so the list now claims 127 objects while
  // its table holds three.
  tooManyObjects[tooManyObjects.size() - 17] = 0x7F;
  // The two chains share one shape and differ in levels, which puts the bound on the expanded size
  // somewhere between them. A low half of F in an array marker says that the count follows as an
  // integer object: 0x10, 2 announces the two references 1, 1. With 0x50 in its place the count is
  // no integer and the list is refused. The marker A9 promises nine references, which would run on
  // into the offset table.
  struct Case {
    const char* name;
    std::string list;
    bool bounded;
  } const cases[] = {
      {"small dictionary", good, true},
      {"two-byte offsets", BinaryList({Bytes({0xD1, 1, 2}), "\x51K", "\x53val"}, 0, 2), true},
      {"doubling chain of 12 levels", DoublingChain(12), true},
      {"doubling chain of 20 levels", DoublingChain(20), false},
      {"deeper than the limit",
       [] {
         // Each of the 80 arrays holds just the next one, so nothing multiplies here and the depth
         // alone must cause the refusal.
         std::vector<std::string> chain;
         for (int i = 0; i < 80; ++i)
           chain.push_back(Bytes({0xA1, i + 1}));
         chain.push_back("\x51x");
         return BinaryList(chain);
       }(),
       false},
      {"array holding itself", BinaryList({Bytes({0xA1, 0})}), false},
      {"reference past the objects", BinaryList({Bytes({0xA1, 5})}), false},
      {"count past the references", BinaryList({Bytes({0xA9, 1}), "\x51x"}), false},
      {"long count", BinaryList({Bytes({0xAF, 0x10, 2, 1, 1}), "\x51x"}), true},
      {"long count without its integer", BinaryList({Bytes({0xAF, 0x50, 2, 1, 1}), "\x51x"}),
       false},
      {"top past the objects", BinaryList({"\x51x"}, 4), false},
      {"offset width 3", badOffsetWidth, false},
      {"table outside the data", tableOutside, false},
      {"more objects than the table holds", tooManyObjects, false},
      {"not binary", badMagic, false},
      {"trailer only", "bplist00", false},
      {"nothing", "", false},
  };
  for (auto const& c : cases) {
    auto const* bytes = reinterpret_cast<const unsigned char*>(c.list.data());
    // The guard is asked directly, without a lookup. True means that the graph may be parsed, not
    // that it holds a dictionary or a given key.
    EXPECT_EQ(ondrel::internal::BinaryPlistIsBounded(bytes, c.list.size()), c.bounded) << c.name;
  }
}

// ---- Bombs, each in a child under a memory and a time limit that only a blow-up reaches.

std::string Fixture(const std::string& relative) {
  return std::string(ONDREL_TEST_DATA_DIR) + "/files/" + relative;
}

// A dictionary needs a key before each nested value, otherwise the list would be refused at the
// second level and the depth never tried. The inner elements are left open, so no well-formed list
// comes out at any depth above zero. With 500,000 levels the arrays take about 3.5 million bytes
// and the dictionaries about 9 million.
std::string NestedXml(const char* element, int levels) {
  std::string list = "<plist><dict><key>CFBundleExecutable</key>";
  for (int i = 0; i < levels; ++i)
    list += std::string("<") + element + (std::string(element) == "dict" ? "><key>k</key>" : ">");
  return list + "</dict></plist>";
}

TEST(PlistBombs, EndQuicklyWithoutAnAnswer) {
  TempFolder temp;
  // Lays out a bundle with its property list and a program in the MacOS folder, then returns the
  // bundle's path.
  auto const bundle = [&temp](const std::string& name, const std::string& infoPlist) {
    temp.write(name + "/Contents/Info.plist", infoPlist);
    temp.write(name + "/Contents/MacOS/tool", "x");
    return temp.at(name);
  };
  // The bundles are written before any child starts, so making them does not count against the
  // child's time.
  std::string const binaryBundle = bundle("binary.app", ReadFile(Fixture("plist/bomb-26.bplist")));
  std::string const arraysBundle = bundle("arrays.app", NestedXml("array", 500000));
  std::string const dictsBundle = bundle("dicts.app", NestedXml("dict", 500000));
  struct Case {
    const char* name;
    // True means that the reader gave no result, which is the outcome every row expects.
    std::function<bool()> refused;
  } const cases[] = {
      {"binary, through the bundle reader",
       [&] {
         std::string executable;
         return !FileUtils::GetBundleExecutablePath(binaryBundle, executable);
       }},
      {"binary inside a library, through the version reader",
       [] {
         StringUtils::PackageVersion version{};
         return !FileUtils::GetDynamicLibraryVersion(Fixture("macho/plist-bomb.dylib"), version,
                                                     nullptr);
       }},
      {"500000 nested XML arrays",
       [&] {
         std::string executable;
         return !FileUtils::GetBundleExecutablePath(arraysBundle, executable);
       }},
      {"500000 nested XML dictionaries",
       [&] {
         std::string executable;
         return !FileUtils::GetBundleExecutablePath(dictsBundle, executable);
       }},
  };
  for (auto const& c : cases) {
    // EXPECT_EXIT runs the block in a child, so the limits do not stay with the test program. Exit
    // code 0 means refused and 1 means that the reader gave an answer; a child killed at a limit
    // does not exit normally and fails the check too. _exit ends the child without running the
    // exit handlers it inherited from the test program.
    EXPECT_EXIT(
        {
          ondrel::testing::LimitThisProcess(1u << 30, 30);
          _exit(c.refused() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

}  // namespace
