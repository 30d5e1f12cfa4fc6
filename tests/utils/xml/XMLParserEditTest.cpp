// Building, moving, detaching and replacing; node lifetimes across wrappers (run under ASan).
#include <gtest/gtest.h>

#include <memory>

#include "tests/utils/xml/XMLTestSupport.h"
#include "utils/XMLParser.h"

namespace ondrel::testing::xml {
namespace {

using ArvoUtils::XMLParser;

// Reports a failed serialization through EXPECT_TRUE, since the ASSERT macros need a function
// returning void; the test goes on with whatever `xml` then holds.
std::string Serialized(XMLParser& parser) {
  std::string xml;
  EXPECT_TRUE(parser.getXMLString(xml));
  return xml;
}

// The value of `query` after a round trip through text.
std::string Reparsed(XMLParser& parser, std::string const& query) {
  // Reading through a second wrapper checks that the text was escaped when written and survives
  // strict parsing; asking `parser` itself would only show the tree in memory.
  XMLParser again;
  EXPECT_TRUE(again.initWithXMLString(Serialized(parser)));
  std::string value = "<none>";
  again.stringValueForXQuery(query, value);
  return value;
}

TEST(XMLParserEdit, BuildADocumentFromASkeleton) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<request/>"));
  void* root = nullptr;
  ASSERT_TRUE(parser.getRootNode(root));
  void* title = nullptr;
  // The form with a fourth argument hands back the new node, which becomes the parent of "key"
  // below.
  ASSERT_TRUE(parser.addChildToNode("title", "", root, title));
  ASSERT_TRUE(parser.addChildToNode("key", "a < b & c", title));
  ASSERT_TRUE(parser.addChildToNode("empty", "", root));
  ASSERT_TRUE(parser.addAttributeToNode(title, "lang", "\"fr\" & <en>"));
  // This looks at the raw text: `<` and `&` must be written as entities, while the calls above
  // take the value unescaped.
  EXPECT_NE(Serialized(parser).find("a &lt; b &amp; c"), std::string::npos);
  EXPECT_EQ(Reparsed(parser, "/request/title/key"), "a < b & c");
  EXPECT_EQ(Reparsed(parser, "/request/title/@lang"), "\"fr\" & <en>");
  EXPECT_EQ(Reparsed(parser, "/request/empty"), "");
  // A second "lang" has to replace the first. Two attributes of one name are not well-formed, so
  // with a duplicate Reparsed could not load the text.
  ASSERT_TRUE(parser.addAttributeToNode(title, "lang", "de"));
  EXPECT_EQ(Reparsed(parser, "/request/title/@lang"), "de");
  EXPECT_EQ(parser.getAttrsMapOfNode(title).size(), 1u);
}

TEST(XMLParserEdit, BuildingFailuresLogTheirLines) {
  RecordingLogger logger;
  XMLParser parser(&logger);
  ASSERT_TRUE(parser.initWithXMLString("<r><t>x</t></r>"));
  void* root = nullptr;
  ASSERT_TRUE(parser.getRootNode(root));
  // An arbitrary non-null marker that is not meant to be dereferenced: a failed creation has to
  // leave the output pointer as it was.
  void* node = reinterpret_cast<void*>(3);
  // Three reasons to refuse: a space in the name, an empty name, and a value that is not UTF-8
  // (the byte 0xFF occurs in no UTF-8 text).
  EXPECT_FALSE(parser.createNodeWithNameAndValue("bad name", "v", node));
  EXPECT_FALSE(parser.createNodeWithNameAndValue("", "v", node));
  EXPECT_FALSE(parser.createNodeWithNameAndValue("n", "\xff", node));
  EXPECT_EQ(node, reinterpret_cast<void*>(3));
  EXPECT_FALSE(parser.addChildToNode("c", "v", nullptr));
  // "1c" is no XML name because it starts with a digit. The inner creation fails first, so this
  // call logs two lines where the others log one.
  EXPECT_FALSE(parser.addChildToNode("1c", "v", root, node));
  EXPECT_FALSE(parser.addChildToNode(nullptr, root));
  EXPECT_FALSE(parser.addChildToNode(root, nullptr));
  EXPECT_FALSE(parser.addAttributeToNode(nullptr, "a", "b"));
  EXPECT_FALSE(parser.addAttributeToNode(root, "a b", "c"));
  EXPECT_FALSE(parser.deleteNode(nullptr));
  std::string const notCreated = "Error in createNodeWithNameAndValue, XML Not initialized.";
  // Ten refused calls give eleven lines, in call order. A change that adds, drops or reorders a
  // message shows up here.
  EXPECT_EQ(XMLLines(logger),
            (std::vector<Line>{{20, notCreated},
                               {20, notCreated},
                               {20, notCreated},
                               {20, "Error in createNodeWithNameAndValue, node is null!"},
                               {20, notCreated},
                               {20, "createNodeWithNameAndValue fails inside addChildToNode!"},
                               {20, "Error in addChildToNode, newNode or node is null!"},
                               {20, "Error in addChildToNode, newNode or node is null!"},
                               {20, "Error in addAttributeToNode, node is null!"},
                               {20, "Error in addAttributeToNode, invalid name or value!"},
                               {20, "Error in deleteNode, node is null!"}}));
  // The refused calls left the tree untouched. The comparison also fixes the output format: a
  // declaration, two-space indentation and a final newline.
  EXPECT_EQ(Serialized(parser),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n  <t>x</t>\n</r>\n");
}

TEST(XMLParserEdit, CreatedNodesNeedNoDocumentAndCanJoinOneLater) {
  XMLParser parser;
  void* item = nullptr;
  // These nodes are made before any load. They must not count as a document, or initWithXMLString
  // below would be refused as a second load.
  ASSERT_TRUE(parser.createNodeWithNameAndValue("item", "v", item));
  ASSERT_TRUE(parser.addAttributeToNode(item, "id", "7"));
  ASSERT_TRUE(parser.addChildToNode("sub", "s", item));
  void* unused = nullptr;
  // This node joins no tree, so freeing it falls to the wrapper and not to a document; a leak
  // checker would report it otherwise.
  ASSERT_TRUE(parser.createNodeWithNameAndValue("never-attached", "", unused));
  ASSERT_TRUE(parser.initWithXMLString("<list/>"));
  void* root = nullptr;
  ASSERT_TRUE(parser.getRootNode(root));
  ASSERT_TRUE(parser.addChildToNode(item, root));
  EXPECT_EQ(Reparsed(parser, "/list/item[@id='7']/sub"), "s");
  // The XPath string value of an element joins the text of its descendants in document order: "v"
  // from the item itself, then "s" from its child "sub".
  EXPECT_EQ(Reparsed(parser, "/list/item"), "vs");
}

// The typical payload road: a second wrapper parses a payload, its root moves into the first
// wrapper's document, and the second wrapper dies before the first is serialized.
TEST(XMLParserEdit, MovedNodeOutlivesItsSourceWrapper) {
  XMLParser target;
  ASSERT_TRUE(target.initWithXMLString("<command><payload/></command>"));
  void* slot = target.getNodeForXQuery("/command/payload");
  ASSERT_NE(slot, nullptr);
  void* keptHandle = nullptr;
  {
    auto source = std::make_unique<XMLParser>();
    // The sample gathers what a move can lose: a namespace declared on the moved root, a prefixed
    // attribute, xml:lang, a comment, and names the target has not seen. libxml2 can keep names in
    // a dictionary that belongs to the parsed document, so a node still pointing there would read
    // freed memory once the source dies.
    ASSERT_TRUE(source->initWithXMLString(
        "<n:notification xmlns:n=\"urn:ondrel:n\" xmlns:o=\"urn:other\" o:flag=\"1\" "
        "xml:lang=\"fr\"><n:neverSeenTitle>T&amp;t</n:neverSeenTitle>"
        "<uniqueNameOnlyHere>caf\xc3\xa9</uniqueNameOnlyHere><!--c--></n:notification>"));
    void* payloadRoot = nullptr;
    ASSERT_TRUE(source->getRootNode(payloadRoot));
    int count = 0;
    source->getNodeListForXQuery("//*", &count);  // the source keeps lists of moved nodes
    ASSERT_TRUE(target.addChildToNode(payloadRoot, slot));
    keptHandle = payloadRoot;
    // A move takes the node out of the source, so queries there must no longer reach it through
    // the old root or the remembered lists.
    EXPECT_FALSE(source->nodeExistsXQuery("//uniqueNameOnlyHere"));
  }
  std::string const xml = Serialized(target);
  XMLParser check;
  // The strict load is itself a check, because a prefix whose declaration was lost in the move
  // would be refused.
  ASSERT_TRUE(check.initWithXMLString(xml)) << xml;
  std::string value;
  // The wildcards avoid naming the namespace of the moved root. `*` matches elements alone, so the
  // comment is not counted and [2] is uniqueNameOnlyHere.
  EXPECT_TRUE(check.stringValueForXQuery("/command/payload/*/*[2]", value));
  EXPECT_EQ(value, "caf\xc3\xa9");
  EXPECT_TRUE(check.stringValueForXQuery("/command/payload/*/*[1]", value));
  EXPECT_EQ(value, "T&t");
  EXPECT_NE(xml.find("xmlns:n=\"urn:ondrel:n\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("o:flag=\"1\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("xml:lang=\"fr\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<!--c-->"), std::string::npos) << xml;
  std::string tag;
  // The handle was obtained from the source but stays good in the target after the source is gone,
  // since the node itself moved and no copy was made.
  ASSERT_TRUE(target.getNodeTag(keptHandle, tag));
  EXPECT_EQ(tag, "n:notification");
}

TEST(XMLParserEdit, DeletedNodesStayUsableAndLeaveTheTree) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<r><a><x>1</x></a><b/></r>"));
  void* a = parser.getNodeForXQuery("/r/a");
  void* x = parser.getNodeForXQuery("/r/a/x");
  void* b = parser.getNodeForXQuery("/r/b");
  // Detaching `a` takes its subtree along, yet the handles `a` and `x` must stay valid; both are
  // used again below.
  ASSERT_TRUE(parser.deleteNode(a));
  EXPECT_TRUE(parser.deleteNode(a)) << "deleting a detached node again changes nothing";
  EXPECT_EQ(Serialized(parser).find("<a>"), std::string::npos);
  std::string xml;
  ASSERT_TRUE(parser.getXMLStringOfNode(x, xml));
  EXPECT_EQ(xml, "<x>1</x>");
  ASSERT_TRUE(parser.addChildToNode(x, b));  // out of the detached subtree into the tree
  EXPECT_EQ(Reparsed(parser, "/r/b/x"), "1");
  // The root itself can be detached; the wrapper then has an empty document.
  void* root = nullptr;
  ASSERT_TRUE(parser.getRootNode(root));
  ASSERT_TRUE(parser.deleteNode(root));
  // With an empty document getRootNode still returns true and sets the pointer to null, so a
  // caller has to check the pointer as well as the result.
  ASSERT_TRUE(parser.getRootNode(root));
  EXPECT_EQ(root, nullptr);
}

TEST(XMLParserEdit, MovesThatWouldPutANodeInsideItselfAreRefused) {
  RecordingLogger logger;
  XMLParser parser(&logger);
  ASSERT_TRUE(parser.initWithXMLString("<r><a><b><c/></b></a>t</r>"));
  void* a = parser.getNodeForXQuery("/r/a");
  void* c = parser.getNodeForXQuery("//c");
  void* text = parser.getNodeForXQuery("/r/text()");
  void* attrHost = parser.getNodeForXQuery("/r");
  ASSERT_TRUE(parser.addAttributeToNode(attrHost, "k", "v"));
  void* attr = parser.getNodeForXQuery("/r/@k");
  // Four refusals: `a` under its own descendant `c`, `a` under itself, a child for a text node,
  // and an attribute as a child. The first two would cut a cycle loose from the tree.
  EXPECT_FALSE(parser.addChildToNode(a, c));
  EXPECT_FALSE(parser.addChildToNode(a, a));
  EXPECT_FALSE(parser.addChildToNode(c, text));
  EXPECT_FALSE(parser.addChildToNode(attr, c));
  Line const line{20, "Error in addChildToNode, cannot move the node there!"};
  EXPECT_EQ(XMLLines(logger), (std::vector<Line>{line, line, line, line}));
  // The refusal has to come before any unlinking, otherwise `a` would already have left its place.
  EXPECT_TRUE(parser.nodeExistsXQuery("/r/a/b/c"));
}

TEST(XMLParserEdit, MovedTextNodesKeepTheirHandles) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<r><a>one</a><b>two</b></r>"));
  void* one = parser.getNodeForXQuery("/r/a/text()");
  void* b = parser.getNodeForXQuery("/r/b");
  // libxml2's own xmlAddChild merges neighbouring text nodes and frees the added one, which would
  // leave `one` dangling. Here the two must stay separate nodes.
  ASSERT_TRUE(parser.addChildToNode(one, b));  // next to another text node
  std::string xml;
  ASSERT_TRUE(parser.getXMLStringOfNode(one, xml));
  // The handle still stands for "one" alone, while the element's value below joins both nodes into
  // "twoone".
  EXPECT_EQ(xml, "one");
  EXPECT_EQ(Reparsed(parser, "/r/b"), "twoone");
}

// Destroying the wrappers in either order frees every node exactly once (ASan decides).
TEST(XMLParserEdit, DetachedAndMovedNodesAreFreedOnce) {
  for (bool const targetDiesFirst : {false, true}) {
    SCOPED_TRACE(targetDiesFirst ? "target dies first" : "source dies first");
    auto source = std::make_unique<XMLParser>();
    auto target = std::make_unique<XMLParser>();
    ASSERT_TRUE(source->initWithXMLString("<s><moved><deep>1</deep></moved><stays/></s>"));
    ASSERT_TRUE(target->initWithXMLString("<t/>"));
    void* moved = source->getNodeForXQuery("/s/moved");
    void* stays = source->getNodeForXQuery("/s/stays");
    ASSERT_TRUE(source->deleteNode(moved));  // detached by the source...
    ASSERT_TRUE(source->deleteNode(stays));  // ...and this one is never put back
    void* root = nullptr;
    ASSERT_TRUE(target->getRootNode(root));
    ASSERT_TRUE(target->addChildToNode(moved, root));  // ...then moved by the target
    void* created = nullptr;
    ASSERT_TRUE(target->createNodeWithNameAndValue("c", "v", created));
    ASSERT_TRUE(target->deleteNode(moved));  // loose again, now the target's
    // Now each wrapper holds a node born in the other: the source's tree has `created`, and the
    // target keeps `moved` loose. `stays` remains with the source.
    ASSERT_TRUE(source->addChildToNode(created, source->getNodeForXQuery("/s")));
    // Whichever wrapper dies first must free its own nodes and leave the other's alone. The
    // survivor is read before it is destroyed, so a node freed too early shows as a use after
    // free.
    if (targetDiesFirst) {
      target.reset();
      EXPECT_EQ(Reparsed(*source, "/s/c"), "v");
      source.reset();
    } else {
      source.reset();
      std::string xml;
      ASSERT_TRUE(target->getXMLStringOfNode(moved, xml));
      EXPECT_EQ(xml, "<moved><deep>1</deep></moved>");
      target.reset();
    }
  }
}

TEST(XMLParserEdit, SetValueReplacesContentAndKeepsOldHandles) {
  RecordingLogger logger;
  XMLParser parser(&logger);
  ASSERT_TRUE(parser.initWithXMLString("<r a=\"1\"><e>x<c>y</c></e><t>old</t><!--k--></r>"));
  // Taken before the content of `e` is replaced, to show at the end that a displaced child is
  // detached and not freed.
  void* child = parser.getNodeForXQuery("/r/e/c");
  // The four calls cover an element, an attribute, a text node and a comment. The value is plain
  // text, so "<&>" must not become markup.
  ASSERT_TRUE(parser.setValueForXQuery("/r/e", "new <&> text"));
  ASSERT_TRUE(parser.setValueForXQuery("/r/@a", "a&b"));
  ASSERT_TRUE(parser.setValueForXQuery("/r/t/text()", "t<"));
  ASSERT_TRUE(parser.setValueForXQuery("/r/comment()", "kk"));
  // Success logs nothing. This has to be checked before the failing calls below add their lines.
  EXPECT_TRUE(logger.Lines().empty());
  EXPECT_EQ(Reparsed(parser, "/r/e"), "new <&> text");
  EXPECT_EQ(Reparsed(parser, "/r/e/c"), "<none>");
  EXPECT_EQ(Reparsed(parser, "/r/@a"), "a&b");
  EXPECT_EQ(Reparsed(parser, "/r/t"), "t<");
  EXPECT_EQ(Reparsed(parser, "/r/comment()"), "kk");
  std::string xml;
  ASSERT_TRUE(parser.getXMLStringOfNode(child, xml));
  EXPECT_EQ(xml, "<c>y</c>");

  // An empty query logs the arguments line alone. A query without a match logs twice: the lookup
  // at level 20, then the setter at level 40.
  EXPECT_FALSE(parser.setValueForXQuery("", "v"));
  EXPECT_FALSE(parser.setValueForXQuery("/r/none", "v"));
  EXPECT_EQ(XMLLines(logger),
            (std::vector<Line>{{40, "setValueForXQuery...invalid arguments"},
                               {20, "Node count < 0 in getNodeForXQuery for query - /r/none"},
                               {40, "setValueForXQuery...no node for XQuery"}}));
}

}  // namespace
}  // namespace ondrel::testing::xml
