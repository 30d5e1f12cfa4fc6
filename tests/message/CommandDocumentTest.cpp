// A message record as a command document, written and read back.
#include <gtest/gtest.h>

#include <string>

#include "extension/MessageObject.h"
#include "tests/support/MessageFields.h"
#include "utils/XMLParser.h"

namespace {

using ondrel::testing::FieldsOf;

std::string ChildText(std::string const& xml, std::string const& name) {
  ArvoUtils::XMLParser parser;
  EXPECT_TRUE(parser.initWithXMLString(xml)) << xml;
  std::string value = "<missing>";
  parser.stringValueForXQuery("/command/" + name, value);
  return value;
}

TEST(CommandDocument, DefaultObjectIsWrittenWithEveryElement) {
  std::string const xml = MessageObject().ConvertToXMLString();
  ArvoUtils::XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString(xml)) << xml;
  void* root = nullptr;
  ASSERT_TRUE(parser.getRootNode(root));
  int count = 0;
  void* children = parser.getChildrenNodeList(root, &count);
  char const* const order[] = {
      "requestID", "targetType",    "targetID",         "targetVersion", "targetInstanceID",
      "sourceID",  "sourceVersion", "sourceInstanceID", "message",       "isAsync",
      "enableLog", "mainThread",    "isMsgExternal",    "xmlData"};
  ASSERT_EQ(count, 14);
  for (int i = 0; i < count; ++i) {
    std::string tag;
    EXPECT_TRUE(parser.getNodeTag(parser.getNodeAtIndexFromNodeList(children, i), tag));
    EXPECT_EQ(tag, order[i]);
  }
  EXPECT_EQ(ChildText(xml, "targetType"), "Invalid");
  EXPECT_EQ(ChildText(xml, "enableLog"), "true");
  for (char const* flag : {"isAsync", "mainThread", "isMsgExternal"}) {
    EXPECT_EQ(ChildText(xml, flag), "false");
  }
  EXPECT_EQ(ChildText(xml, "xmlData"), "");
  EXPECT_EQ(ChildText(xml, "requestID"), "");
}

TEST(CommandDocument, XmlPayloadIsEmbeddedAsMarkup) {
  MessageObject m;
  m.xmlData = "<?xml version=\"1.0\"?><a x=\"1\"><b>t</b></a>";
  std::string const xml = m.ConvertToXMLString();
  ArvoUtils::XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString(xml));
  EXPECT_TRUE(parser.nodeExistsXQuery("/command/xmlData/a/b"));
  MessageObject back(xml);
  EXPECT_EQ(back.xmlData, "<a x=\"1\"><b>t</b></a>");
}

TEST(CommandDocument, TextPayloadIsEscapedText) {
  struct Case {
    char const* payload;
    char const* readBack;
  } const cases[] = {
      {"a<b", "a&lt;b"},
      {"<a/><b/>", "&lt;a/&gt;&lt;b/&gt;"},  // two top-level elements: not a document
      {"plain", "plain"},
      {"x & y", "x &amp; y"},
  };
  for (auto const& c : cases) {
    MessageObject m;
    m.xmlData = c.payload;
    std::string const xml = m.ConvertToXMLString();
    EXPECT_EQ(ChildText(xml, "xmlData"), c.payload) << xml;
    EXPECT_EQ(MessageObject(xml).xmlData, c.readBack) << xml;
  }
}

TEST(CommandDocument, ReadingFlags) {
  struct Case {
    char const* body;
    bool isAsync, enableLog, mainThread, isMsgExternal;
  } const cases[] = {
      {"", false, true, false, false},
      {"<isAsync>true</isAsync><enableLog>false</enableLog><mainThread>true</mainThread>"
       "<isMsgExternal>true</isMsgExternal>",
       true, false, true, true},
      {"<isAsync>TRUE</isAsync><enableLog>no</enableLog><mainThread>1</mainThread>", false, true,
       false, false},
  };
  for (auto const& c : cases) {
    MessageObject m(std::string("<command>") + c.body + "</command>");
    EXPECT_EQ(m.isAsync, c.isAsync) << c.body;
    EXPECT_EQ(m.enableLog, c.enableLog) << c.body;
    EXPECT_EQ(m.mainThread, c.mainThread) << c.body;
    EXPECT_EQ(m.isMsgExternal, c.isMsgExternal) << c.body;
  }
}

TEST(CommandDocument, ReadingFindsNestedCommandAndFirstPayloadElement) {
  MessageObject m(
      "<outer><command><message>Go</message><xmlData><p>1</p><q/></xmlData>"
      "<sourceID>s</sourceID></command></outer>");
  EXPECT_EQ(m.message, "Go");
  EXPECT_EQ(m.sourceID, "s");
  EXPECT_EQ(m.xmlData, "<p>1</p>");
  EXPECT_EQ(m.targetType, "Invalid");
}

TEST(CommandDocument, UnreadableTextGivesDefaults) {
  for (char const* text : {"", "not xml", "<other><message>x</message></other>", "<command"}) {
    MessageObject m{std::string(text)};
    EXPECT_EQ(m.targetType, "Invalid") << text;
    EXPECT_EQ(m.message, "") << text;
    EXPECT_TRUE(m.enableLog) << text;
  }
}

TEST(CommandDocument, RoundTripOfTrickyTexts) {
  std::string const texts[] = {
      "",
      "plain",
      "<>&\"'",
      "&amp; stays &amp;",
      "  leading and trailing  ",
      "   ",
      "line\nbreak\r\nand\ttab",
      "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",  // é, CJK, emoji
      "]]> and <![CDATA[",
      "\xEF\xBF\xBD replacement",
      std::string(5000, 'x'),
  };
  for (auto const& text : texts) {
    MessageObject m;
    m.requestID = text;
    m.targetType = text;
    m.targetID = text;
    m.targetVersion = text;
    m.targetInstanceID = text;
    m.sourceID = text;
    m.sourceVersion = text;
    m.sourceInstanceID = text;
    m.message = text;
    m.isAsync = true;
    m.enableLog = false;
    m.mainThread = true;
    m.isMsgExternal = true;
    EXPECT_EQ(FieldsOf(MessageObject(m.ConvertToXMLString())), FieldsOf(m));
  }
}

TEST(CommandDocument, CharactersXmlCannotCarryBecomeReplacementCharacters) {
  struct Case {
    std::string in;
    std::string out;
  } const cases[] = {
      {std::string("a\x01z", 3), "a\xEF\xBF\xBDz"},
      {std::string("nul\0here", 8), "nul\xEF\xBF\xBDhere"},
      {"\x1F", "\xEF\xBF\xBD"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"cut \xE6\x97", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xEF\xBF\xBF", "\xEF\xBF\xBD"},                          // U+FFFF
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
  };
  for (auto const& c : cases) {
    MessageObject m;
    m.message = c.in;
    m.xmlData = c.in;
    std::string const xml = m.ConvertToXMLString();
    ArvoUtils::XMLParser parser;
    ASSERT_TRUE(parser.initWithXMLString(xml)) << xml;
    MessageObject back(xml);
    EXPECT_EQ(back.message, c.out);
  }
}

}  // namespace
