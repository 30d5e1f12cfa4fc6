// Loading: refusal of a second load, strict text, repairing files, unsafe documents, error
// capture and the routing of log lines.
#include <gtest/gtest.h>
#include <libxml/globals.h>
#include <libxml/xmlerror.h>

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <map>

#include "extension/HostInterface.h"
#include "tests/utils/xml/XMLTestSupport.h"
#include "utils/XMLParser.h"

namespace ondrel::testing::xml {
namespace {

using ArvoUtils::XMLParser;

// Nested elements without text; Deep(2) gives "<a><a></a></a>". The tests use 100000, far past
// libxml2's default nesting limit.
std::string Deep(int depth) {
  std::string xml;
  for (int i = 0; i < depth; ++i)
    xml += "<a>";
  for (int i = 0; i < depth; ++i)
    xml += "</a>";
  return xml;
}

// With position 0, rfind tries a match at the start alone and does not search the rest; a text
// shorter than the prefix gives npos and so false.
bool StartsWith(std::string const& text, std::string const& prefix) {
  return text.rfind(prefix, 0) == 0;
}

TEST(XMLParserLoad, SecondLoadIsRefusedAndKeepsTheFirstDocument) {
  TempFolder folder;
  std::string const other = folder.write("other.xml", "<other/>");
  // Captureless lambdas convert to the plain function pointer `load`. Both receive the path of the
  // other document, and the string case ignores it.
  struct Case {
    char const* name;
    bool (*load)(XMLParser&, std::string const&);
    // Compared letter by letter, and the two loaders word it differently ("tring", "trying"), so
    // the lines cannot be merged into one constant.
    char const* line;
  } const cases[] = {
      {"string", [](XMLParser& p, std::string const&) { return p.initWithXMLString("<other/>"); },
       "Error Description : XML is already initialized, tring to initilize again."},
      {"path", [](XMLParser& p, std::string const& path) { return p.initWithXMLPath(path); },
       "Error Description : XML is already initialized, trying to initilize again."},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingLogger logger;
    XMLParser parser(&logger);
    ASSERT_TRUE(parser.initWithXMLString("<first>1</first>"));
    // The refusal must come before the old tree is touched; the queries below find "/first" intact
    // and nothing of "/other".
    EXPECT_FALSE(c.load(parser, other));
    EXPECT_EQ(XMLLines(logger), (std::vector<Line>{{40, c.line}}));
    std::string value;
    EXPECT_TRUE(parser.stringValueForXQuery("/first", value));
    EXPECT_EQ(value, "1");
    EXPECT_FALSE(parser.nodeExistsXQuery("/other"));
  }
}

TEST(XMLParserLoad, FailedLoadLeavesTheWrapperEmptyAndLoadableAgain) {
  RecordingLogger logger;
  XMLParser parser(&logger);
  // The failed parse must leave no partial tree behind. If it did, the next load would be refused
  // as a second one.
  EXPECT_FALSE(parser.initWithXMLString("<a><b></a>"));
  EXPECT_FALSE(parser.isInitialized());
  EXPECT_TRUE(parser.initWithXMLString("<a><b/></a>"));
  EXPECT_TRUE(parser.isInitialized());
  EXPECT_TRUE(parser.nodeExistsXQuery("/a/b"));
}

TEST(XMLParserLoad, StrictTextRejectsWhatIsNotWellFormedUTF8) {
  struct Case {
    char const* name;
    // A std::string and not a C string, because the UTF-16 and UCS-4 samples contain zero bytes.
    // They are built with explicit lengths: 2 bytes of mark and 4 characters of 2 bytes make 10.
    std::string xml;
  } const cases[] = {
      {"mismatched tags", "<a><b></a>"},
      {"empty text", ""},
      {"no element", "just text"},
      {"two roots", "<a/><b/>"},
      {"undeclared entity", "<a>&nope;</a>"},
      {"undeclared namespace prefix", "<p:a/>"},
      {"latin-1 bytes despite the declaration",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xe9</a>"},
      {"latin-1 bytes without declaration", "<a>caf\xe9</a>"},
      {"truncated multibyte sequence", "<a>\xc3</a>"},
      // Texts from whose first bytes the XML library would guess another encoding.
      {"UTF-16 with its mark", std::string("\xFF\xFE<\0a\0/\0>\0", 10)},
      {"UTF-16 big endian with its mark", std::string("\xFE\xFF\0<\0a\0/\0>", 10)},
      {"UTF-16 without a mark", std::string("<\0?\0x\0m\0l\0 \0?\0>\0<\0a\0/\0>\0", 24)},
      {"UCS-4 without a mark", std::string("<\0\0\0a\0\0\0/\0\0\0>\0\0\0", 16)},
      {"EBCDIC", "\x4C\x6F\xA7\x94\x93\x40\xA5\x85\x99\xA2\x89\x96\x95\x7E"},
      {"text before the markup", "x<a/>"},
      {"nested 100000 deep", Deep(100000)},
      {"billion laughs", ReadFile(DataFile("billion-laughs.xml"))},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingLogger logger;
    XMLParser parser(&logger);
    // libxml2 prints errors to stderr by default, so an empty capture shows that the wrapper
    // caught them.
    StderrCapture stderrCapture;
    EXPECT_FALSE(parser.initWithXMLString(c.xml));
    EXPECT_EQ(stderrCapture.finish(), "");
    EXPECT_FALSE(parser.isInitialized());
    auto const lines = XMLLines(logger);
    // Text fails with a single line at level 20, whereas a file that cannot be parsed logs two at
    // level 40. Callers and log readers see this difference.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 20);
    std::string const prefix = "Error in initWithXMLString, error description - ";
    EXPECT_TRUE(StartsWith(lines[0].text, prefix)) << lines[0].text;
    // The wording comes from the parser and may vary, so the test asks just for more than three
    // characters after the prefix.
    EXPECT_GT(lines[0].text.size(), prefix.size() + 3) << "no description: " << lines[0].text;
  }
}

TEST(XMLParserLoad, StrictTextDecodesAsUTF8WhateverTheDeclarationSays) {
  XMLParser parser;
  // The bytes C3 A9 are one "é" in UTF-8 but two characters in the declared ISO-8859-1. Getting
  // them back unchanged shows the declaration was overruled; the table above has the reverse, a
  // lone E9 that is refused.
  ASSERT_TRUE(parser.initWithXMLString(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xc3\xa9</a>"));
  std::string value;
  EXPECT_TRUE(parser.stringValueForXQuery("/a", value));
  EXPECT_EQ(value, "caf\xc3\xa9");
}

TEST(XMLParserLoad, FilesAreDecodedByTheirDeclarationAndRepaired) {
  struct Case {
    char const* file;
    char const* query;
    char const* value;
  } const cases[] = {
      {"iso-8859-1.xml", "/note/text", "caf\xc3\xa9 cr\xc3\xa8me"},
      {"utf-8-lowercase.xml", "/note/text", "caf\xc3\xa9"},
      {"repairable.xml", "/config/item[2]", "two\n"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.file);
    RecordingLogger logger;
    XMLParser parser(&logger);
    StderrCapture stderrCapture;
    // Files differ from text in two ways: their declared encoding counts, and broken markup may be
    // repaired. Values still come out as UTF-8, whatever the file used.
    ASSERT_TRUE(parser.initWithXMLPath(DataFile(c.file)));
    EXPECT_EQ(stderrCapture.finish(), "");
    std::string value;
    EXPECT_TRUE(parser.stringValueForXQuery(c.query, value));
    EXPECT_EQ(value, c.value);
    // A repair is silent: the load reports success and logs nothing, so a caller cannot tell a
    // repaired file from a sound one by the log.
    EXPECT_TRUE(logger.Lines().empty());
  }
}

TEST(XMLParserLoad, UnreadablePathLogsThePathAndTheReason) {
  TempFolder folder;
  std::string const fifo = folder.at("pipe.xml");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: opening it must not block
  struct Case {
    std::string path;
    char const* reason;
  } const cases[] = {
      {folder.at("missing.xml"), "No such file or directory"},
      {folder.path(), "Is a directory"},
      {"/dev/zero", "not a regular file"},
      {fifo, "not a regular file"},
      {"", "No such file or directory"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.path);
    RecordingLogger logger;
    XMLParser parser(&logger);
    // /dev/zero never ends and a pipe without a writer would hang a blocking open, so the kind of
    // file has to be checked before any content is read.
    EXPECT_FALSE(parser.initWithXMLPath(c.path));
    // The first line carries the path and the second the reason. For the empty path the first
    // simply ends after "path ".
    EXPECT_EQ(XMLLines(logger),
              (std::vector<Line>{
                  {40, "ERROR invalid xml file path. Could not read data from path " + c.path},
                  {40, std::string("Error Description ") + c.reason}}));
  }
}

TEST(XMLParserLoad, FilesThatCannotBeRepairedFailWithTwoLines) {
  TempFolder folder;
  struct Case {
    char const* name;
    std::string path;
  } const cases[] = {
      {"empty", folder.write("empty.xml", "")},
      {"text only", folder.write("text.xml", "hello")},
      {"nested 100000 deep", folder.write("deep.xml", Deep(100000))},
      {"billion laughs", DataFile("billion-laughs.xml")},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingLogger logger;
    XMLParser parser(&logger);
    StderrCapture stderrCapture;
    // Repair has its limits: without any element there is nothing to build on, and nesting or
    // entity expansion must stop the parser here as it does for text.
    EXPECT_FALSE(parser.initWithXMLPath(c.path));
    EXPECT_EQ(stderrCapture.finish(), "");
    auto const lines = XMLLines(logger);
    ASSERT_EQ(lines.size(), 2u);
    // This first line differs from the one for an unreadable path, so the log tells a file that
    // could not be read from one that could not be parsed.
    EXPECT_EQ(lines[0], (Line{40, "Error in initWithXMLPath " + c.path}));
    EXPECT_EQ(lines[1].level, 40);
    EXPECT_TRUE(StartsWith(lines[1].text, "Error Description ")) << lines[1].text;
    EXPECT_GT(lines[1].text.size(), std::string("Error Description ").size());
  }
}

// A document whose external entity or external DTD names a real file must never show that
// file's content, whichever way it is loaded and read.
TEST(XMLParserLoad, ExternalEntitiesAndDTDsAreNeverRead) {
  TempFolder folder;
  // A token that occurs neither in the documents nor in the file names, so finding it later can
  // only mean that a file was read.
  std::string const secret = "TOP-SECRET-7f3a";
  std::string const secretFile = folder.write("secret.txt", secret);
  // The DTD carries the secret as the value of the entity `leak`, which the second and third
  // documents refer to.
  std::string const dtdFile =
      folder.write("evil.dtd", "<!ENTITY leak \"" + secret + "\">\n<!ENTITY % p \"x\">");
  // Three roads to a file: a general entity naming it directly, a DTD named by the document type,
  // and a parameter entity that pulls the DTD into the internal subset.
  std::string const viaEntity =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY ext SYSTEM \"file://" + secretFile +
      "\">]>\n<r>&ext;</r>";
  std::string const viaDTD =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"file://" + dtdFile + "\">\n<r>&leak;</r>";
  std::string const viaParameterEntity =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY % d SYSTEM \"file://" + dtdFile +
      "\"> %d;]>\n<r>&leak;</r>";
  for (std::string const& xml : {viaEntity, viaDTD, viaParameterEntity}) {
    for (bool const fromFile : {false, true}) {
      SCOPED_TRACE(xml + (fromFile ? " (file)" : " (string)"));
      RecordingLogger logger;
      XMLParser parser(&logger);
      StderrCapture stderrCapture;
      // Whether the load succeeds is left open on purpose. Refusing the document and loading it
      // without the content both keep the rule.
      bool const loaded = fromFile ? parser.initWithXMLPath(folder.write("doc.xml", xml))
                                   : parser.initWithXMLString(xml);
      std::string seen;
      // A loaded document is read in three ways, as a query value, as the whole text and as the
      // root's first child, since an entity could be expanded in one and not in another.
      if (loaded) {
        std::string value;
        parser.stringValueForXQuery("/r", value);
        std::string text;
        EXPECT_TRUE(parser.getXMLString(text));
        void* root = nullptr;
        EXPECT_TRUE(parser.getRootNode(root));
        std::string child;
        (void)parser.getNodeFirstChildString(root, child);
        seen = value + text + child;
      }
      // Log lines and stderr are searched too, because a parser message may quote the input around
      // an error.
      for (auto const& line : logger.Texts())
        seen += line;
      seen += stderrCapture.finish();
      EXPECT_EQ(seen.find(secret), std::string::npos) << seen;
    }
  }
}

// The document type rule of XMLParser.h: a name, an external identifier that is never read, and
// an internal subset of white space, comments and processing instructions at most; any
// declaration or parameter-entity reference there refuses the document, as text and as file.
TEST(XMLParserLoad, ADocumentTypeMayHoldNoDeclarations) {
  struct Case {
    char const* name;
    std::string prolog;
    // Also decides the expected result: null means the document loads, a text means it is refused
    // with that description.
    char const* refusal;  // what the error description names; null: accepted
  } const cases[] = {
      {"no document type", "", nullptr},
      {"a bare name", "<!DOCTYPE r>", nullptr},
      {"an empty subset", "<!DOCTYPE r []>", nullptr},
      {"an external identifier", "<!DOCTYPE r SYSTEM \"r.dtd\">", nullptr},
      {"a public identifier and an empty subset",
       "<!DOCTYPE r PUBLIC \"-//Ondrel//R//EN\" \"http://127.0.0.1:9/r.dtd\" [ ]>", nullptr},
      {"comments, instructions and blanks",
       "<!DOCTYPE r [\n  <!-- <!ATTLIST r a CDATA \"1\"> ]> -->\n  <?pi <!ENTITY?>\n]>", nullptr},
      {"a bracket inside the identifier", "<!DOCTYPE r SYSTEM \"a[b].dtd\">", nullptr},
      {"an attribute list", "<!DOCTYPE r [<!ATTLIST r a CDATA \"1\">]>",
       "attribute-list declarations in the document type are not accepted"},
      {"an attribute list without defaults", "<!DOCTYPE r [<!ATTLIST r a (x|y) #IMPLIED>]>",
       "attribute-list declarations in the document type are not accepted"},
      {"an element declaration", "<!DOCTYPE r [<!ELEMENT r (#PCDATA)>]>",
       "element declarations in the document type are not accepted"},
      {"an entity", "<!DOCTYPE r [<!ENTITY e \"x\">]>",
       "entity declarations in the document type are not accepted"},
      {"a notation", "<!DOCTYPE r [<!NOTATION n SYSTEM \"n\">]>",
       "notation declarations in the document type are not accepted"},
      {"a parameter-entity reference", "<!DOCTYPE r SYSTEM \"r.dtd\" [%p;]>",
       "parameter-entity references in the document type are not accepted"},
      {"a declaration after a comment", "<!DOCTYPE r [<!-- c --> <!ELEMENT r ANY>]>",
       "element declarations in the document type are not accepted"},
  };
  TempFolder folder;
  for (auto const& c : cases) {
    // The root has b="2" of its own. The declared default a="1" in some cases would appear beside
    // it if a declaration were applied.
    std::string const xml = "<?xml version=\"1.0\"?>\n" + c.prolog + "\n<r b=\"2\">t</r>";
    for (bool const fromFile : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fromFile ? " (file)" : " (text)"));
      RecordingLogger logger;
      XMLParser parser(&logger);
      StderrCapture stderrCapture;
      bool const loaded = fromFile ? parser.initWithXMLPath(folder.write("doc.xml", xml))
                                   : parser.initWithXMLString(xml);
      EXPECT_EQ(stderrCapture.finish(), "");
      EXPECT_EQ(loaded, c.refusal == nullptr);
      if (loaded) {
        std::string value;
        EXPECT_TRUE(parser.stringValueForXQuery("/r", value));
        EXPECT_EQ(value, "t");
        void* root = nullptr;
        ASSERT_TRUE(parser.getRootNode(root));
        // Exactly one attribute: the ATTLIST that stands inside a comment in one accepted case
        // must have no effect.
        EXPECT_EQ(parser.getAttrsMapOfNode(root), (std::map<std::string, std::string>{{"b", "2"}}));
        continue;
      }
      auto const lines = XMLLines(logger);
      ASSERT_FALSE(lines.empty());
      // Text logs one line and a file two; in both the description is in the last, so the same
      // check serves both.
      EXPECT_NE(lines.back().text.find(c.refusal), std::string::npos) << lines.back().text;
    }
  }
}

// The wrapper catches the library's messages without touching handlers that the host set on
// its own thread.
int gHostHandlerCalls = 0;
// Both handlers just count, so a single message that slips past the wrapper makes the total
// non-zero.
void HostStructuredHandler(void*, xmlErrorPtr) {
  ++gHostHandlerCalls;
}
void HostGenericHandler(void*, char const*, ...) {
  ++gHostHandlerCalls;
}

TEST(XMLParserLoad, HostErrorHandlersOnTheThreadAreLeftAsTheyWere) {
  int hostContext = 0;
  // The address of a local variable serves as a recognizable context: a wrapper that put back the
  // function but not its context would be caught below.
  xmlSetStructuredErrorFunc(&hostContext, &HostStructuredHandler);
  xmlSetGenericErrorFunc(&hostContext, &HostGenericHandler);
  gHostHandlerCalls = 0;
  {
    XMLParser parser;
    // Three occasions for messages: a failed parse, a successful one, and a malformed XPath
    // expression, which libxml2 reports through its XPath code and not the parser.
    EXPECT_FALSE(parser.initWithXMLString("<a><b></a>"));
    ASSERT_TRUE(parser.initWithXMLString("<a/>"));
    EXPECT_FALSE(parser.nodeExistsXQuery("//[["));
  }
  EXPECT_EQ(gHostHandlerCalls, 0);
  // Checked after the wrapper is destroyed, so its constructor, calls and destructor together must
  // leave both handlers and both contexts in place.
  EXPECT_EQ(xmlStructuredError, &HostStructuredHandler);
  EXPECT_EQ(xmlStructuredErrorContext, &hostContext);
  EXPECT_EQ(xmlGenericError, &HostGenericHandler);
  EXPECT_EQ(xmlGenericErrorContext, &hostContext);
  // Back to the library's defaults, as the context points to a local variable that is gone once
  // this test returns.
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  xmlSetGenericErrorFunc(nullptr, nullptr);
}

// Log routing through the process-wide settings.
struct HostLine {
  int level;
  std::string module, className, text1, text2, text;
};
// Global because HostLog is a plain function without a context argument; the test clears it before
// use.
std::vector<HostLine> gHostLines;

// Passed to SetLogger as an untyped pointer, so the compiler cannot check this signature. It has
// to match the way the library calls it, including the variable arguments after `format`.
void HostLog(int level, char const* moduleName, char const* className, char const* text1,
             char const* text2, char const* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  // Expands the format as a host would. vsnprintf cuts a longer line at 1023 characters and still
  // ends it with a zero byte.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // The strings are copied, as the pointers need not outlive the call. Building a std::string from
  // a null pointer is undefined, so this relies on "" for unused texts.
  gHostLines.push_back({level, moduleName, className, text1, text2, buffer});
}

class XMLParserRouting : public ::testing::Test {
 protected:
  // The settings are process-wide and may point to a logger local to the test body. TearDown also
  // runs after a failed ASSERT, so later tests do not inherit them.
  void TearDown() override { ArvoUtils::SetLogger(nullptr, nullptr); }
};

TEST_F(XMLParserRouting, LinesGoToTheWrapperLoggerThenTheFunctionThenTheObject) {
  RecordingLogger own;
  RecordingLogger processObject;
  gHostLines.clear();
  // Sets both process-wide targets at once, so that the steps below show which one is preferred.
  ASSERT_TRUE(ArvoUtils::SetLogger(reinterpret_cast<void*>(&HostLog), &processObject));

  {
    XMLParser parser(&own);
    // Called on a wrapper without a document purely to provoke a log line. It goes to the
    // wrapper's own logger and the host function gets nothing.
    parser.isInvalidAccess();
  }
  EXPECT_EQ(XMLLines(own), (std::vector<Line>{{20, "XML Not initialized"}}));
  EXPECT_TRUE(gHostLines.empty());

  {
    XMLParser parser;
    ASSERT_TRUE(parser.initWithXMLString("<a/>"));
    // "/b" does not exist in "<a/>", which yields exactly one line. With no logger of its own, the
    // wrapper sends it to the function, and the object stays empty.
    parser.nodeExistsXQuery("/b");
  }
  ASSERT_EQ(gHostLines.size(), 1u);
  EXPECT_EQ(gHostLines[0].level, 20);
  EXPECT_EQ(gHostLines[0].module, "ArvoUtils");
  EXPECT_EQ(gHostLines[0].className, "XMLParser");
  EXPECT_EQ(gHostLines[0].text1, "");
  EXPECT_EQ(gHostLines[0].text2, "");
  EXPECT_EQ(gHostLines[0].text, "Node count < 0 in nodeExistsXQuery for query - /b");
  EXPECT_TRUE(processObject.Lines().empty());

  // Without the function the object is next in line.
  ArvoUtils::SetLogger(nullptr, &processObject);
  {
    XMLParser parser;
    parser.setLogger(&own);
    // Setting null takes the wrapper's own logger off again, so its lines return to the
    // process-wide target and do not vanish.
    parser.setLogger(nullptr);
    void* root = nullptr;
    EXPECT_FALSE(parser.getRootNode(root));
  }
  EXPECT_EQ(XMLLines(processObject), (std::vector<Line>{{20, "Error in getRootNode"}}));
  // Still the one line from before: the function is no longer called once it has been replaced by
  // null.
  EXPECT_EQ(gHostLines.size(), 1u);
}

TEST_F(XMLParserRouting, WithoutAnyLoggerResultsAreTheSame) {
  XMLParser parser;
  // With no logger anywhere the error paths still have to run through, so reporting must cope with
  // having no target.
  EXPECT_FALSE(parser.initWithXMLString("<a>"));
  ASSERT_TRUE(parser.initWithXMLString("<a><b>x</b></a>"));
  // A marker that must survive the failed query: the output is written on success and left alone
  // on a miss.
  std::string value = "preset";
  EXPECT_FALSE(parser.stringValueForXQuery("/a/c", value));
  EXPECT_EQ(value, "preset");
  EXPECT_TRUE(parser.stringValueForXQuery("/a/b", value));
  EXPECT_EQ(value, "x");
}

}  // namespace
}  // namespace ondrel::testing::xml
