// Node text and maps.
#include <gtest/gtest.h>

#include "tests/utils/xml/XMLTestSupport.h"
#include "utils/XMLParser.h"

namespace ondrel::testing::xml {
namespace {

using ArvoUtils::XMLParser;

// Turns nodes found by XPath into markup text and into string maps, and compares each result with
// literals. Each test parses a short document from memory and hands node pointers back to the
// parser that returned them. Where a recording logger is attached, its lines are compared too, in
// call order, so an extra or missing message fails the test.
TEST(XMLParserNodeText, MarkupOfEachKindOfNode) {
  XMLParser parser;
  ASSERT_TRUE(
      parser.initWithXMLString("<r><e a=\"1 &amp; &quot;2&quot;\">x &lt; y<i/></e><t>caf\xc3\xa9 "
                               "&amp; co</t><c><!--note--></c></r>"));
  struct Case {
    char const* query;
    char const* markup;
  } const cases[] = {
      {"/r/e", "<e a=\"1 &amp; &quot;2&quot;\">x &lt; y<i/></e>"},
      {"/r/e/@a", "a=\"1 &amp; &quot;2&quot;\""},
      {"/r/e/text()", "x &lt; y"},
      {"/r/t/text()", "caf\xc3\xa9 &amp; co"},
      {"/r/c/comment()", "<!--note-->"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.query);
    std::string markup;
    // Markup comes back still escaped, so &lt; stays &lt; rather than becoming a bare character.
    // An attribute node gives only name="value", with no leading space.
    ASSERT_TRUE(parser.getXMLStringOfNode(parser.getNodeForXQuery(c.query), markup));
    EXPECT_EQ(markup, c.markup);
  }
}

TEST(XMLParserNodeText, FirstChildAndFirstNonCommentChild) {
  RecordingLogger logger;
  XMLParser parser(&logger);
  ASSERT_TRUE(parser.initWithXMLString(
      "<r><m><!--c--><payload k=\"v\"><x>1</x></payload></m><t>a&amp;b</t><none/>"
      "<comments><!--1--><!--2--></comments></r>"));
  std::string xml;
  void* m = parser.getNodeForXQuery("/r/m");
  // The first child of m is a comment. getNodeXMLString steps over it to payload, while
  // getNodeFirstChildString returns the comment itself.
  ASSERT_TRUE(parser.getNodeXMLString(m, xml));
  EXPECT_EQ(xml, "<payload k=\"v\"><x>1</x></payload>");
  ASSERT_TRUE(parser.getNodeFirstChildString(m, xml));
  EXPECT_EQ(xml, "<!--c-->");
  ASSERT_TRUE(parser.getNodeFirstChildString(parser.getNodeForXQuery("/r/t"), xml));
  EXPECT_EQ(xml, "a&amp;b");
  EXPECT_TRUE(logger.Lines().empty());

  // One preset covers every failing call below, so the single check at the end shows that none of
  // them wrote to the output.
  xml = "keep";
  EXPECT_FALSE(parser.getNodeXMLString(parser.getNodeForXQuery("/r/comments"), xml));
  EXPECT_TRUE(logger.Lines().empty()) << "all-comment children fail silently";
  void* none = parser.getNodeForXQuery("/r/none");
  EXPECT_FALSE(parser.getNodeXMLString(none, xml));
  EXPECT_FALSE(parser.getNodeFirstChildString(none, xml));
  EXPECT_FALSE(parser.getNodeXMLString(nullptr, xml));
  EXPECT_FALSE(parser.getNodeFirstChildString(nullptr, xml));
  EXPECT_FALSE(parser.getXMLStringOfNode(nullptr, xml));
  EXPECT_EQ(xml, "keep");
  // The five lines follow the calls that log. The last comes from getXMLStringOfNode, yet it
  // carries the name getNodeXMLString, just as the third does.
  EXPECT_EQ(XMLLines(logger), (std::vector<Line>{
                                  {20, "Error in getNodeXMLString, current node is null"},
                                  {20, "Error in getNodeFirstChildString, curNode is null!"},
                                  {20, "Error in getNodeXMLString, node is null"},
                                  {20, "Error in getNodeFirstChildString, node is null!"},
                                  {20, "Error in getNodeXMLString, node is null"},
                              }));
}

TEST(XMLParserNodeText, MapsKeepTheFirstEntryOfARepeatedKey) {
  RecordingLogger logger;
  XMLParser parser(&logger);
  ASSERT_TRUE(parser.initWithXMLString(
      "<r><s><k>first</k><j>j<b>b</b></j><k>second</k></s><a z=\"1\" y=\"2\"/></r>"));
  using Map = std::map<std::string, std::string>;
  // Keys are the child tags and values their whole text: j holds "j" plus the nested "b", giving
  // "jb". The second k is dropped.
  EXPECT_EQ(parser.getMapFromNode(parser.getNodeForXQuery("/r/s")),
            (Map{{"k", "first"}, {"j", "jb"}}));
  EXPECT_EQ(parser.getMapOfNode(parser.getNodeForXQuery("/r/s/j")), (Map{{"j", "jb"}}));
  EXPECT_EQ(parser.getMapOfNode(parser.getNodeForXQuery("/r/a/@y")), (Map{{"y", "2"}}));
  EXPECT_EQ(parser.getAttrsMapOfNode(parser.getNodeForXQuery("/r/a")),
            (Map{{"y", "2"}, {"z", "1"}}));
  // A text node yields an empty map without a log line, whereas a null node yields an empty map
  // and logs one.
  EXPECT_TRUE(parser.getMapOfNode(parser.getNodeForXQuery("/r/s/k/text()")).empty());
  EXPECT_TRUE(logger.Lines().empty());
  EXPECT_TRUE(parser.getMapFromNode(nullptr).empty());
  EXPECT_TRUE(parser.getMapOfNode(nullptr).empty());
  EXPECT_TRUE(parser.getAttrsMapOfNode(nullptr).empty());
  // All three map methods report a null node with this same text, whichever was called.
  Line const line{20, "getMapFromNode ... node is null"};
  EXPECT_EQ(XMLLines(logger), (std::vector<Line>{line, line, line}));
}

}  // namespace
}  // namespace ondrel::testing::xml
