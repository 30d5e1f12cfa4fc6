// Queries, node lists and node facts; the no-document check.
#include <gtest/gtest.h>

#include <functional>

#include "tests/utils/xml/XMLTestSupport.h"
#include "utils/XMLParser.h"

namespace ondrel::testing::xml {
namespace {

using ArvoUtils::XMLParser;

// Everything the wrapper answers about one query, as text, so that two documents can be
// compared answer by answer.
std::string Answers(XMLParser& parser, std::string const& query) {
  // The presets "<unset>" and -1 are values the tests do not expect from a successful call, so an
  // output that was never written shows up in the text instead of passing for a real answer.
  std::string out;
  out += parser.nodeExistsXQuery(query) ? "exists;" : "none;";
  std::string value = "<unset>";
  // The return value is ignored on purpose here: on failure the preset stays and is recorded as
  // the answer.
  parser.stringValueForXQuery(query, value);
  out += "value=" + value + ";";
  std::vector<std::string> values;
  int listed = -1;
  parser.stringValueListForXQuery(query, values, &listed);
  out += "listed=" + std::to_string(listed) + ":";
  for (auto const& v : values)
    out += "[" + v + "]";
  int count = -1;
  void* list = parser.getNodeListForXQuery(query, &count);
  out += ";count=" + std::to_string(count);
  // A query without matches gives a count of 0, so the null list that comes with it is never
  // indexed.
  for (int i = 0; i < count; ++i) {
    void* node = parser.getNodeAtIndexFromNodeList(list, i);
    std::string tag;
    EXPECT_TRUE(parser.getNodeTag(node, tag));
    std::string markup;
    EXPECT_TRUE(parser.getXMLStringOfNode(node, markup));
    int children = -1;
    void* childList = parser.getChildrenNodeList(node, &children);
    out += ";" + tag + "=" + markup + " children=" + std::to_string(children);
    for (int c = 0; c < children; ++c) {
      std::string childValue;
      parser.getNodeValueAtIndexFromNodeList(childList, c, childValue);
      out += "(" + childValue + ")";
    }
    std::string first;
    // This part is added only on success, so a node with no usable child and one with a child also
    // differ in the text.
    if (parser.getNodeXMLString(node, first))
      out += " first=" + first;
    for (auto const& [k, v] : parser.getMapFromNode(node))
      out += " " + k + ":" + v;
    for (auto const& [k, v] : parser.getAttrsMapOfNode(node))
      out += " @" + k + ":" + v;
  }
  return out;
}

TEST(XMLParserQuery, PrettyPrintedAndCompactDocumentsAnswerAlike) {
  // The expected value is the text of the first match only, with all descendants run together: the
  // first request gives "1", "alpha" and "beta bold end" joined as "1alphabeta bold end". The
  // count covers all matches.
  struct Case {
    char const* query;
    char const* value;  // text content of the first match, "<unset>" when none
    int count;
  } const cases[] = {
      {"/CommandLineArguments/appletID", "com.ondrel.tray", 1},
      {"//CommandLineArguments/appletID", "com.ondrel.tray", 1},
      {"/CommandLineArguments/title", "Fish & Chips A", 1},
      {"/CommandLineArguments/empty", "", 1},
      {"/CommandLineArguments/blank", "", 1},
      {"//requestID", "1", 3},
      {"/CommandLineArguments/request", "1alphabeta bold end", 2},
      {"/CommandLineArguments/request[1]/items/item", "alpha", 3},
      {"//item[@kind='b']", "beta bold end", 1},
      {"//item/@kind", "a", 3},
      {"/CommandLineArguments", nullptr, 1},
      {"/CommandLineArguments/missing", "<unset>", 0},
      {"//comment()", " suite settings ", 2},
      {"/CommandLineArguments/request[1]/node()", " first request ", 3},
  };
  XMLParser pretty;
  XMLParser compact;
  ASSERT_TRUE(pretty.initWithXMLPath(DataFile("pretty.xml")));
  // One document is loaded from a path and the other from a string, so both ways of loading must
  // lead to the same answers.
  ASSERT_TRUE(compact.initWithXMLString(ReadFile(DataFile("compact.xml"))));
  for (auto const& c : cases) {
    SCOPED_TRACE(c.query);
    std::string const answers = Answers(pretty, c.query);
    EXPECT_EQ(answers, Answers(compact, c.query));
    // A null value means that only agreement between the documents and the count are checked.
    if (c.value != nullptr) {
      EXPECT_NE(answers.find(std::string("value=") + c.value + ";"), std::string::npos) << answers;
    }
    EXPECT_NE(answers.find(";count=" + std::to_string(c.count)), std::string::npos) << answers;
  }
}

TEST(XMLParserQuery, StringValueKeepsThePresetOnFailure) {
  RecordingLogger logger;
  XMLParser parser(&logger);
  ASSERT_TRUE(parser.initWithXMLString("<a><e/><b>x<c>y</c>z</b></a>"));
  std::string value = "default";
  // A query that matches nothing and one that cannot be parsed behave alike here: both return
  // false, keep the preset and log the same wording at level 20.
  EXPECT_FALSE(parser.stringValueForXQuery("/a/none", value));
  EXPECT_EQ(value, "default");
  EXPECT_FALSE(parser.stringValueForXQuery("/a/[", value));
  EXPECT_EQ(value, "default");
  EXPECT_EQ(XMLLines(logger),
            (std::vector<Line>{{20, "Node count < 0 in stringValueForXQuery for query - /a/none"},
                               {20, "Node count < 0 in stringValueForXQuery for query - /a/["}}));
  // An empty element is a match, so the call succeeds and overwrites the preset with "". Only the
  // return value tells this apart from a missing node.
  EXPECT_TRUE(parser.stringValueForXQuery("/a/e", value));
  EXPECT_EQ(value, "");
  EXPECT_TRUE(parser.stringValueForXQuery("/a/b", value));
  // The text before, inside and after c is joined in document order: "x", "y", "z".
  EXPECT_EQ(value, "xyz");
}

TEST(XMLParserQuery, DescendantQueriesFindEveryDepthInDocumentOrder) {
  XMLParser parser;
  ASSERT_TRUE(
      parser.initWithXMLString("<r><x><k>deep1</k></x><k>top</k><y><z><k>deep2</k></z></y></r>"));
  // The existing entry shows that results are appended. The count reports the three matches, not
  // the four entries the vector then holds.
  std::vector<std::string> values{"kept"};
  int count = -1;
  ASSERT_TRUE(parser.stringValueListForXQuery("//k", values, &count));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(values, (std::vector<std::string>{"kept", "deep1", "top", "deep2"}));
  std::string value;
  // The first match is first in document order, not the shallowest: deep1 comes before top
  // although it lies deeper.
  void* first = parser.getNodeForXQuery("//k");
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(parser.getXMLStringOfNode(first, value));
  EXPECT_EQ(value, "<k>deep1</k>");
  // A union is still given in document order.
  values.clear();
  // The operands are listed in a different order from the document, and the values still come out
  // as deep1, top, deep2.
  ASSERT_TRUE(parser.stringValueListForXQuery("//z/k | //x/k | /r/k", values, &count));
  EXPECT_EQ(values, (std::vector<std::string>{"deep1", "top", "deep2"}));
}

TEST(XMLParserQuery, ListQueriesWithoutMatchesOrWithBadQueries) {
  RecordingLogger logger;
  XMLParser parser(&logger);
  ASSERT_TRUE(parser.initWithXMLString("<a><b>1</b></a>"));

  // Starting from 7 makes a written 0 distinguishable from an untouched count.
  int count = 7;
  EXPECT_EQ(parser.getNodeListForXQuery("/a/c", &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(logger.Lines().empty());

  std::vector<std::string> values{"old"};
  count = 7;
  // For value lists, no match is a success: it returns true, sets the count to 0, leaves the
  // vector alone and logs nothing.
  EXPECT_TRUE(parser.stringValueListForXQuery("/a/c", values, &count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(values, std::vector<std::string>{"old"});
  EXPECT_TRUE(logger.Lines().empty());

  count = 7;
  EXPECT_EQ(parser.getNodeListForXQuery("/a/[", &count), nullptr);
  EXPECT_EQ(count, 0);
  count = 7;
  // count(/a) is valid XPath but yields a number instead of nodes, so this call fails. It leaves
  // the count at 7, unlike getNodeListForXQuery, which sets it to 0 on failure.
  EXPECT_FALSE(parser.stringValueListForXQuery("count(/a)", values, &count));
  EXPECT_EQ(count, 7);
  EXPECT_EQ(values, std::vector<std::string>{"old"});
  // Both lines end in error text that the test does not pin down, so only the fixed parts are
  // compared. The levels differ too: 20 for the node list and 40 for the value list.
  auto const lines = XMLLines(logger);
  ASSERT_EQ(lines.size(), 2u);
  std::string const listPrefix = "Node Not found in getNodeListForXQuery for query - /a/[ - err( ";
  EXPECT_EQ(lines[0].level, 20);
  EXPECT_EQ(lines[0].text.rfind(listPrefix, 0), 0u) << lines[0].text;
  // The 2 stands for the closing " )", so a greater size means that some error text sits between
  // prefix and suffix.
  EXPECT_GT(lines[0].text.size(), listPrefix.size() + 2);
  EXPECT_EQ(lines[0].text.substr(lines[0].text.size() - 2), " )");
  std::string const valuesPrefix =
      "Node count < 0 in getNodeForXQuery for query - count(/a). or got error ";
  EXPECT_EQ(lines[1].level, 40);
  EXPECT_EQ(lines[1].text.rfind(valuesPrefix, 0), 0u) << lines[1].text;
  EXPECT_GT(lines[1].text.size(), valuesPrefix.size());

  logger.Clear();
  // Asking for a single node logs a line when nothing matches, while the list queries above stay
  // silent in that case.
  EXPECT_EQ(parser.getNodeForXQuery("/a/c"), nullptr);
  EXPECT_FALSE(parser.nodeExistsXQuery("/a/c"));
  EXPECT_EQ(XMLLines(logger),
            (std::vector<Line>{{20, "Node count < 0 in getNodeForXQuery for query - /a/c"},
                               {20, "Node count < 0 in nodeExistsXQuery for query - /a/c"}}));
}

TEST(XMLParserQuery, NodeListIndexesAreChecked) {
  RecordingLogger logger;
  XMLParser parser(&logger);
  ASSERT_TRUE(parser.initWithXMLString("<a><b>1</b><b>2</b></a>"));
  int count = 0;
  void* list = parser.getNodeListForXQuery("/a/b", &count);
  ASSERT_EQ(count, 2);
  std::string value = "unchanged";
  // With two nodes the valid indexes are 0 and 1, so -1 and 2 are the nearest values outside on
  // each side.
  for (int const index : {-1, 2}) {
    logger.Clear();
    EXPECT_EQ(parser.getNodeAtIndexFromNodeList(list, index), nullptr);
    EXPECT_FALSE(parser.getNodeValueAtIndexFromNodeList(list, index, value));
    // The text ends with a space after the index. Both calls log the same line, so the value
    // getter's failure also appears under the name getNodeAtIndexFromNodeList.
    Line const line{
        20, "Error in getNodeAtIndexFromNodeList, invalid index - " + std::to_string(index) + " "};
    EXPECT_EQ(XMLLines(logger), (std::vector<Line>{line, line}));
  }
  logger.Clear();
  EXPECT_EQ(parser.getNodeAtIndexFromNodeList(nullptr, 0), nullptr);
  EXPECT_FALSE(parser.getNodeValueAtIndexFromNodeList(nullptr, 0, value));
  // A null list has its own message, so index 0 is not reported as the problem.
  Line const nullLine{20, "Error in getNodeAtIndexFromNodeList, CVNodeList is NULL"};
  EXPECT_EQ(XMLLines(logger), (std::vector<Line>{nullLine, nullLine}));
  EXPECT_EQ(value, "unchanged");
  // The value was still "unchanged" after every failure, so "2" can only come from this call.
  EXPECT_TRUE(parser.getNodeValueAtIndexFromNodeList(list, 1, value));
  EXPECT_EQ(value, "2");
}

TEST(XMLParserQuery, ChildrenListsLeaveOutCommentsButKeepText) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString(
      "<r><only><!-- a --><!-- b --></only><mixed>t1<!-- c --><e>x</e>t2</mixed></r>"));
  int count = -1;
  // An element holding only comments gives a real list with no entries. Callers must therefore
  // look at the count, since a non-null list does not mean there are children.
  void* list = parser.getChildrenNodeList(parser.getNodeForXQuery("/r/only"), &count);
  EXPECT_NE(list, nullptr);
  EXPECT_EQ(count, 0);
  list = parser.getChildrenNodeList(parser.getNodeForXQuery("/r/mixed"), &count);
  // The mixed element has four child nodes; without the comment, t1, e and t2 remain, in their
  // original order.
  ASSERT_EQ(count, 3);
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    std::string markup;
    EXPECT_TRUE(parser.getXMLStringOfNode(parser.getNodeAtIndexFromNodeList(list, i), markup));
    texts.push_back(markup);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"t1", "<e>x</e>", "t2"}));

  count = 5;
  // A null node gives a null list and a count of 0, and a null count pointer makes the call return
  // null even for a valid node.
  EXPECT_EQ(parser.getChildrenNodeList(nullptr, &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(parser.getChildrenNodeList(parser.getNodeForXQuery("/r"), nullptr), nullptr);
  // It needs no document.
  XMLParser empty;
  void* node = nullptr;
  // The node is created by a parser that holds no document, and its value "v" forms the one child
  // counted below.
  ASSERT_TRUE(empty.createNodeWithNameAndValue("n", "v", node));
  EXPECT_NE(empty.getChildrenNodeList(node, &count), nullptr);
  EXPECT_EQ(count, 1);
}

TEST(XMLParserQuery, RootAndTags) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<p:root xmlns:p=\"urn:x\" p:at=\"1\"><plain/></p:root>"));
  void* root = nullptr;
  ASSERT_TRUE(parser.getRootNode(root));
  std::string tag;
  ASSERT_TRUE(parser.getNodeTag(root, tag));
  // The tag is the prefixed name as written in the document, not the local name or the namespace
  // URI.
  EXPECT_EQ(tag, "p:root");
  // In XPath a namespace declaration is not an attribute, so //@* skips xmlns:p and finds p:at.
  ASSERT_TRUE(parser.getNodeTag(parser.getNodeForXQuery("//@*"), tag));
  EXPECT_EQ(tag, "p:at");
  ASSERT_TRUE(parser.getNodeTag(parser.getNodeForXQuery("//plain"), tag));
  EXPECT_EQ(tag, "plain");
}

TEST(XMLParserQuery, NamespaceAndDocumentNodesAreNotHandedOut) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<r xmlns:p=\"urn:x\"><p:a/></r>"));
  int count = -1;
  // The expression selects namespace nodes, yet the caller sees the same result as for no match: a
  // null list and a count of 0.
  EXPECT_EQ(parser.getNodeListForXQuery("//namespace::*", &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(parser.nodeExistsXQuery("/"));
  EXPECT_TRUE(parser.nodeExistsXQuery("/*"));
}

TEST(XMLParserQuery, EveryOperationChecksForADocument) {
  using Op = std::function<void(XMLParser&)>;
  // This address must not be dereferenced. The cases using it rely on the document check running
  // before the list is touched.
  void* someList = reinterpret_cast<void*>(1);
  struct Case {
    char const* line;
    Op op;
  } const cases[] = {
      {"Error in nodeExistsXQuery for query - /q",
       [](XMLParser& p) { EXPECT_FALSE(p.nodeExistsXQuery("/q")); }},
      {"Error in stringValueForXQuery for query - /q",
       [](XMLParser& p) {
         std::string v = "keep";
         EXPECT_FALSE(p.stringValueForXQuery("/q", v));
         EXPECT_EQ(v, "keep");
       }},
      {"Error in stringValueListForXQuery - /q",
       [](XMLParser& p) {
         std::vector<std::string> v{"keep"};
         int n = 9;
         // Without a document the count stays at 9, whereas getNodeListForXQuery, two cases below,
         // sets it to 0.
         EXPECT_FALSE(p.stringValueListForXQuery("/q", v, &n));
         EXPECT_EQ(n, 9);
         EXPECT_EQ(v.size(), 1u);
       }},
      {"Error in getNodeForXQuery for query - /q",
       [](XMLParser& p) { EXPECT_EQ(p.getNodeForXQuery("/q"), nullptr); }},
      {"Error in getNodeListForXQuery for query - /q",
       [](XMLParser& p) {
         int n = 9;
         EXPECT_EQ(p.getNodeListForXQuery("/q", &n), nullptr);
         EXPECT_EQ(n, 0);
       }},
      {"Error in getNodeAtIndexFromNodeList",
       [someList](XMLParser& p) { EXPECT_EQ(p.getNodeAtIndexFromNodeList(someList, 0), nullptr); }},
      {"Error in getNodeAtIndexFromNodeList",
       [someList](XMLParser& p) {
         std::string v = "keep";
         EXPECT_FALSE(p.getNodeValueAtIndexFromNodeList(someList, 0, v));
         EXPECT_EQ(v, "keep");
       }},
      {"Error in getMapOfNode",
       [](XMLParser& p) {
         // getNodeTag logs under the name getMapOfNode, so this case shares its expected line with
         // the real getMapOfNode case. Creating the node needs no document and logs nothing,
         // otherwise the exact comparison of two lines would fail.
         std::string v = "keep";
         void* node = nullptr;
         ASSERT_TRUE(p.createNodeWithNameAndValue("n", "", node));
         EXPECT_FALSE(p.getNodeTag(node, v));
         EXPECT_EQ(v, "keep");
       }},
      {"Error invalid access in getNodeXMLStringOfNode",
       [](XMLParser& p) {
         std::string v = "keep";
         void* node = nullptr;
         ASSERT_TRUE(p.createNodeWithNameAndValue("n", "", node));
         EXPECT_FALSE(p.getXMLStringOfNode(node, v));
         EXPECT_EQ(v, "keep");
       }},
      {"Error in getNodeXMLString",
       [](XMLParser& p) {
         std::string v;
         // The node is null as well, but only the lines about the missing document are expected,
         // so that check has to come before the node check.
         EXPECT_FALSE(p.getNodeXMLString(nullptr, v));
       }},
      {"Error in getNodeFirstChildString",
       [](XMLParser& p) {
         std::string v;
         EXPECT_FALSE(p.getNodeFirstChildString(nullptr, v));
       }},
      {"Error in getMapFromNode",
       [](XMLParser& p) { EXPECT_TRUE(p.getMapFromNode(nullptr).empty()); }},
      {"Error in getMapOfNode", [](XMLParser& p) { EXPECT_TRUE(p.getMapOfNode(nullptr).empty()); }},
      {"Error in getMapFromNode",
       [](XMLParser& p) { EXPECT_TRUE(p.getAttrsMapOfNode(nullptr).empty()); }},
  };
  // Each case gets a new logger and parser, so the expected lines come from its operation alone:
  // first the shared "XML Not initialized", then the line naming the operation.
  for (auto const& c : cases) {
    SCOPED_TRACE(c.line);
    RecordingLogger logger;
    XMLParser parser(&logger);
    c.op(parser);
    EXPECT_EQ(XMLLines(logger), (std::vector<Line>{{20, "XML Not initialized"}, {20, c.line}}));
  }

  RecordingLogger logger;
  XMLParser parser(&logger);
  // isInvalidAccess logs a line by itself, and isInitialized answers the related question
  // silently. That is why the five calls below and here leave only four lines.
  EXPECT_TRUE(parser.isInvalidAccess());
  EXPECT_FALSE(parser.isInitialized());
  // An arbitrary non-null address shows that getRootNode leaves its output alone on failure; it is
  // compared but not followed.
  void* root = reinterpret_cast<void*>(2);
  EXPECT_FALSE(parser.getRootNode(root));
  EXPECT_EQ(root, reinterpret_cast<void*>(2));
  std::string text = "keep";
  EXPECT_FALSE(parser.getXMLString(text));
  EXPECT_EQ(text, "keep");
  EXPECT_FALSE(parser.setValueForXQuery("/q", "v"));
  // These three operations log only their own line, without "XML Not initialized" before it, and
  // setValueForXQuery uses level 40 instead of 20.
  EXPECT_EQ(XMLLines(logger),
            (std::vector<Line>{{20, "XML Not initialized"},
                               {20, "Error in getRootNode"},
                               {20, "Error in getXMLString"},
                               {40, "setValueForXQuery...XMLParser not initialized"}}));
  ASSERT_TRUE(parser.initWithXMLString("<a/>"));
  // The lines logged so far are dropped, so the empty check covers only isInvalidAccess on a
  // loaded document, which must then stay silent.
  logger.Clear();
  EXPECT_FALSE(parser.isInvalidAccess());
  EXPECT_TRUE(logger.Lines().empty());
}

}  // namespace
}  // namespace ondrel::testing::xml
