// The tree walk that answers plain child paths, against libxml2's XPath on the same documents:
// the same nodes in the same order, or no answer at all where the walk must leave the query to
// XPath. And the thread's compiled queries outliving the documents they ran on.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <string>
#include <vector>

#include "utils/XMLParser.h"
#include "utils/XMLPathWalk.h"

namespace ondrel::testing::xml {
namespace {

using ondrel::internal::XMLPathWalk;

xmlDocPtr ParseRaw(std::string const& text) {
  return xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                       XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NODICT);
}

std::vector<xmlNodePtr> ByXPath(xmlDocPtr doc, std::string const& query) {
  std::vector<xmlNodePtr> nodes;
  xmlXPathContextPtr context = xmlXPathNewContext(doc);
  xmlXPathObjectPtr result = xmlXPathEval(BAD_CAST query.c_str(), context);
  if (result != nullptr && result->nodesetval != nullptr) {
    xmlXPathNodeSetSort(result->nodesetval);
    for (int i = 0; i < result->nodesetval->nodeNr; ++i)
      nodes.push_back(result->nodesetval->nodeTab[i]);
  }
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
  return nodes;
}

TEST(XMLPathWalk, GivesXPathsNodesInDocumentOrder) {
  // A command document nested in another one's payload.
  char const kNestedCommand[] =
      "<command><requestID>1</requestID><xmlData><command><requestID>2</requestID></command>"
      "</xmlData><requestID>3</requestID></command>";
  char const* const documents[] = {
      "<a><b>1</b><c/><b>2<b>inner</b></b>text<!-- b --><?b pi?><b/></a>",
      // The same names nested: "//a/b" must interleave the outer and the inner a's children.
      "<a><a><b>A</b></a><b>B</b><x><a><b>C</b><b>D</b></a></x><b>E</b></a>",
      // Names in a namespace are not matched by a name without a prefix.
      "<a xmlns='urn:d'><b>no</b></a>",
      "<a xmlns:p='urn:p'><p:b>no</p:b><b>yes</b><c xmlns='urn:c'><b>no</b></c></a>",
      "<p:a xmlns:p='urn:p'><b>child of a prefixed root</b></p:a>",
      // Text, CDATA, comments and processing instructions between the elements.
      "<a>t<![CDATA[<b>not an element</b>]]><!--<b/>--><b>x</b>tail</a>",
      // An entity's replacement text is not part of the tree the axes walk.
      "<!DOCTYPE a [<!ENTITY e '<b>from the entity</b>'>]><a>&e;<b>real</b></a>",
      // A comment and a processing instruction beside the root.
      "<!-- before --><?pi x?><a><b>r</b></a><!-- after -->",
      kNestedCommand,
      "<r><div>d</div><and>n</and><x.y-z_1>w</x.y-z_1></r>",
  };
  char const* const queries[] = {
      "/a",
      "/a/b",
      "/a/b/b",
      "//b",
      "//a/b",
      "//a/b/b",
      "/b",
      "//c/b",
      "/a/c",
      "//command/requestID",
      "/command/requestID",
      "//xmlData/command/requestID",
      "/r/x.y-z_1",
      "//a//b",
      "/a/b[1]",
      "//a/@b",
      "/a/*",
      "/a/text()",
      "/p:a/b",
      "//b | //c",
      "/ a",
      "/r/div",
      "//and",
  };
  for (char const* text : documents) {
    xmlDocPtr doc = ParseRaw(text);
    ASSERT_NE(doc, nullptr) << text;
    for (char const* query : queries) {
      SCOPED_TRACE(std::string(text) + "  " + query);
      XMLPathWalk const walk(query);
      if (!walk.IsSimple())
        continue;
      std::vector<xmlNodePtr> walked;
      walk.All(doc, walked);
      std::vector<xmlNodePtr> const expected = ByXPath(doc, query);
      EXPECT_EQ(walked, expected);
      EXPECT_EQ(walk.First(doc), expected.empty() ? nullptr : expected.front());
    }
    xmlFreeDoc(doc);
  }
}

TEST(XMLPathWalk, AnswersOnlyPlainChildPaths) {
  struct Case {
    char const* query;
    bool simple;
  } const cases[] = {
      {"/a", true},         {"/a/b/c", true}, {"//a", true},        {"//a/b", true},
      {"/x.y-z_1", true},   {"/", false},     {"//", false},        {"", false},
      {"a/b", false},       {"/a/", false},   {"//a//b", false},    {"/a/b[1]", false},
      {"/a/@b", false},     {"/a/*", false},  {"/a/text()", false}, {"/p:a", false},
      {"/a | /b", false},   {"/ a", false},   {"/a ", false},       {"/1a", false},
      {"/-a", false},       {"/div", false},  {"/a/or", false},     {"/a/mod", false},
      {"/child::a", false}, {"/a/..", false}, {"/a/.", false},      {"/\xc3\xa9", false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(XMLPathWalk(c.query).IsSimple(), c.simple);
  }
  std::string deep;
  for (int i = 0; i < XMLPathWalk::kMaxSteps; ++i)
    deep += "/a";
  EXPECT_TRUE(XMLPathWalk(deep).IsSimple());
  EXPECT_FALSE(XMLPathWalk(deep + "/a").IsSimple());
}

// Through the wrapper: the walked form of a path and a form only XPath answers agree.
TEST(XMLPathWalk, WrapperAnswersAlikeWhicheverWayAQueryRuns) {
  ArvoUtils::XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<a><b>1</b><!--c--><b>2</b><x><a><b>3</b></a></x></a>"));
  struct Pair {
    char const* walked;
    char const* byXPath;
  } const pairs[] = {{"/a/b", "/child::a/child::b"},
                     {"//a/b", "/descendant-or-self::node()/child::a/child::b"},
                     {"/a/x/a/b", "/a/x/a/b[true()]"},
                     {"/a/none", "/a/none[true()]"}};
  for (auto const& p : pairs) {
    SCOPED_TRACE(p.walked);
    std::vector<std::string> walked, byXPath;
    int walkedCount = -1, byXPathCount = -1;
    EXPECT_TRUE(parser.stringValueListForXQuery(p.walked, walked, &walkedCount));
    EXPECT_TRUE(parser.stringValueListForXQuery(p.byXPath, byXPath, &byXPathCount));
    EXPECT_EQ(walked, byXPath);
    EXPECT_EQ(walkedCount, byXPathCount);
    EXPECT_EQ(parser.getNodeForXQuery(p.walked), parser.getNodeForXQuery(p.byXPath));
  }
}

// A query compiled while one document was loaded runs correctly on later documents, after the
// first one and its wrapper are gone.
TEST(XMLThreadContexts, CompiledQueryOutlivesItsDocument) {
  std::string const query = "//item[@kind='x']";
  {
    ArvoUtils::XMLParser first;
    ASSERT_TRUE(first.initWithXMLString("<r><item kind='x'>one</item><item>two</item></r>"));
    std::string value;
    ASSERT_TRUE(first.stringValueForXQuery(query, value));
    EXPECT_EQ(value, "one");
  }
  for (int round = 0; round < 3; ++round) {
    ArvoUtils::XMLParser later;
    ASSERT_TRUE(later.initWithXMLString(
        "<s><item>a</item><g><item kind='x'>b</item><item kind='x'>c</item></g></s>"));
    std::vector<std::string> values;
    int count = 0;
    ASSERT_TRUE(later.stringValueListForXQuery(query, values, &count));
    EXPECT_EQ(values, (std::vector<std::string>{"b", "c"}));
    EXPECT_FALSE(later.nodeExistsXQuery("//item[@kind='y']"));
  }
  // More distinct queries than the thread keeps: all still answer.
  ArvoUtils::XMLParser many;
  ASSERT_TRUE(many.initWithXMLString("<r><n v='1'/><n v='2'/></r>"));
  for (int i = 0; i < 200; ++i) {
    std::string const q =
        "//n[@v='" + std::to_string(i % 3) + "' or " + std::to_string(i) + " < 0]";
    EXPECT_EQ(many.nodeExistsXQuery(q), i % 3 != 0) << q;
  }
}

}  // namespace
}  // namespace ondrel::testing::xml
