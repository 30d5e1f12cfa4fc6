// Whole-document output: text and atomic UTF-8 files.
#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tests/utils/xml/XMLTestSupport.h"
#include "utils/XMLParser.h"

namespace ondrel::testing::xml {
namespace {

using ArvoUtils::XMLParser;

// Builds or loads documents, serializes them to a string or a file, and compares the result with
// literal text, with libxml2's own output, or with the state of the folder afterwards. The node
// pointers that the parser hands out are libxml2 nodes, so the tests can reach the underlying
// document through the root and read its declared encoding or dump it independently. File tests
// work inside a temporary folder, whose listing shows whether a write left anything extra behind.
std::string DeclaredEncoding(XMLParser& parser) {
  void* root = nullptr;
  EXPECT_TRUE(parser.getRootNode(root));
  xmlDocPtr doc = static_cast<xmlNodePtr>(root)->doc;
  return doc->encoding != nullptr ? reinterpret_cast<char const*>(doc->encoding) : "";
}

TEST(XMLParserOutput, PrettyPrintedText) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<r><a k=\"v\">1</a><b><c/></b></r>"));
  // The old content must be replaced, not appended to.
  std::string xml = "old";
  ASSERT_TRUE(parser.getXMLString(xml));
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<r>\n  <a k=\"v\">1</a>\n  <b>\n    <c/>\n  </b>\n</r>\n");
}

// The documents the system builds (elements and text) are written without libxml2's save
// context; whatever the tree, the text is byte for byte what libxml2's formatting save in
// UTF-8 gives.
TEST(XMLParserOutput, TheTextIsWhatTheXMLLibraryWrites) {
  // Opening tags run from d0 to d19 and closing tags from d19 back to d0, so the elements nest
  // properly around the single "x".
  std::string deep;
  for (int i = 0; i < 20; ++i)
    deep += "<d" + std::to_string(i) + ">";
  deep += "x";
  for (int i = 19; i >= 0; --i)
    deep += "</d" + std::to_string(i) + ">";
  struct Case {
    char const* name;
    std::string xml;
  } const cases[] = {
      {"an empty root", "<r/>"},
      {"a root with text", "<r>text</r>"},
      {"nested elements", "<r><a>1</a><b><c/><d>2</d></b><e/></r>"},
      {"mixed content", "<r>t<a>1<b><c/></b></a>u</r>"},
      {"mixed content below formatted elements", "<r><a><b>x<c/>y</b></a></r>"},
      {"characters to escape", "<r><a>&lt;&amp;&gt;\"'&#13;\n\t</a></r>"},
      {"non-ASCII text", "<r><a>caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80</a></r>"},
      {"twenty levels", deep},
      {"attributes", "<r a=\"&lt;&quot;\"><b c='1'/></r>"},
      {"a namespace", "<r xmlns=\"urn:r\"><a>1</a></r>"},
      {"a comment, CDATA and an instruction", "<r><!--c--><![CDATA[<x>]]><?p i?><a/></r>"},
      {"a declaration with standalone", "<?xml version=\"1.0\" standalone=\"yes\"?><r><a/></r>"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    XMLParser parser;
    ASSERT_TRUE(parser.initWithXMLString(c.xml));
    void* root = nullptr;
    ASSERT_TRUE(parser.getRootNode(root));
    void* added = nullptr;
    // The tree is changed after parsing, so the output must come from the live tree and not from
    // the input text. The value contains characters that need escaping, and the added element ends
    // up with both text and a child.
    ASSERT_TRUE(parser.addChildToNode("added", "v<&>", root, added));
    ASSERT_TRUE(parser.addChildToNode("inner", "", added));
    std::string xml;
    ASSERT_TRUE(parser.getXMLString(xml));
    xmlDocPtr const doc = static_cast<xmlNodePtr>(root)->doc;
    xmlChar* expected = nullptr;
    int size = 0;
    // The last argument turns formatting on. libxml2 allocates the buffer and the caller must
    // release it with xmlFree; the comparison below uses EXPECT, which does not return early, so
    // the release is still reached.
    xmlDocDumpFormatMemoryEnc(doc, &expected, &size, "UTF-8", 1);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(xml, std::string(reinterpret_cast<char const*>(expected), size));
    xmlFree(expected);
  }
}

// A skeleton ("<name/>", "<name></name>") becomes its document without being parsed; what is
// built on it and written from it is what a parsed skeleton gives.
TEST(XMLParserOutput, SkeletonsBuildAsParsedOnes) {
  // Failure is reported as the string "failed" because gtest's ASSERT macros cannot be used in a
  // function that returns a value. The conditions run left to right, so root is set before the
  // child is added to it, and item before it gets its attribute.
  auto const built = [](std::string const& skeleton) {
    XMLParser parser;
    void* root = nullptr;
    void* item = nullptr;
    std::string xml;
    if (!parser.initWithXMLString(skeleton) || !parser.getRootNode(root) ||
        !parser.addChildToNode("item", "a < b", root, item) ||
        !parser.addAttributeToNode(item, "k", "v") || !parser.getXMLString(xml)) {
      return std::string("failed");
    }
    std::string const tag = [&] {
      std::string name;
      EXPECT_TRUE(parser.getNodeTag(root, name));
      return name;
    }();
    // Text, root tag, encoding and an XPath lookup are joined into one string, so a single
    // comparison covers them all.
    return xml + "|" + tag + "|" + DeclaredEncoding(parser) + "|" +
           (parser.nodeExistsXQuery("/command/item[@k='v']") ? "found" : "missing");
  };
  // Texts the parser reads the same way, but which are not skeletons.
  std::string const parsed = built("<command ></command>");
  // Without this check, skeletons that failed would equal a failed baseline and the loop below
  // would pass.
  ASSERT_NE(parsed, "failed");
  for (char const* skeleton : {"<command/>", "<command></command>"}) {
    SCOPED_TRACE(skeleton);
    EXPECT_EQ(built(skeleton), parsed);
  }
  // These resemble skeletons but must not be accepted as such: a space after the slash, a closing
  // tag with another name, and a prefix bound to no namespace.
  EXPECT_EQ(built("<command/ >"), "failed");
  EXPECT_EQ(built("<command></other>"), "failed");
  EXPECT_EQ(built("<p:command/>"), "failed");
}

TEST(XMLParserOutput, FilesAreWrittenAsUTF8WhateverTheDocumentDeclares) {
  TempFolder folder;
  struct Case {
    char const* file;
    char const* declared;
    char const* text;
  } const cases[] = {
      {"iso-8859-1.xml", "ISO-8859-1", "caf\xc3\xa9 cr\xc3\xa8me"},
      {"utf-8-lowercase.xml", "utf-8", "caf\xc3\xa9"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.file);
    XMLParser parser;
    ASSERT_TRUE(parser.initWithXMLPath(DataFile(c.file)));
    std::string const out = folder.at(std::string("out-") + c.file);
    ASSERT_TRUE(parser.writeXMLToFilePathInUTF8(out));
    std::string const bytes = ReadFile(out);
    // rfind with position 0 can match only at the start, so this means "begins with". The
    // declaration says UTF-8 even for the ISO-8859-1 input.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << bytes;
    EXPECT_NE(bytes.find(c.text), std::string::npos) << bytes;
    // Writing must leave the document's own encoding as it was loaded, so the first case still
    // reports ISO-8859-1 here.
    EXPECT_EQ(DeclaredEncoding(parser), c.declared);
    std::string text;
    ASSERT_TRUE(parser.getXMLString(text));
    EXPECT_EQ(text, bytes);
    // Reading the file back shows that the bytes really are in the encoding the declaration names.
    XMLParser again;
    ASSERT_TRUE(again.initWithXMLPath(out));
    std::string value;
    EXPECT_TRUE(again.stringValueForXQuery("/note/text", value));
    EXPECT_EQ(value, c.text);
  }
}

TEST(XMLParserOutput, EmptyPathOrNoDocumentWritesNothing) {
  TempFolder folder;
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // The relative name below resolves against the working directory, so a stray file would land in
  // this folder and be seen in its listing. The directory belongs to the whole process and is
  // therefore restored before the results are checked.
  ASSERT_EQ(::chdir(folder.path().c_str()), 0);
  RecordingLogger logger;
  XMLParser empty(&logger);
  EXPECT_FALSE(empty.writeXMLToFilePathInUTF8("nodoc.xml"));
  XMLParser parser(&logger);
  ASSERT_TRUE(parser.initWithXMLString("<a/>"));
  EXPECT_FALSE(parser.writeXMLToFilePathInUTF8(""));
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_TRUE(folder.entries().empty());
  EXPECT_TRUE(logger.Lines().empty());
}

TEST(XMLParserOutput, WritingReplacesTheFileWholeAndKeepsItsMode) {
  TempFolder folder;
  std::string const path = folder.write("settings.xml", "<old>content</old>");
  // 0640 differs from 0600 and 0644, the modes new files commonly get, so finding it afterwards
  // means it was carried over from the old file.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<new>content</new>"));
  ASSERT_TRUE(parser.writeXMLToFilePathInUTF8(path));
  std::string expected;
  ASSERT_TRUE(parser.getXMLString(expected));
  EXPECT_EQ(ReadFile(path), expected);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // The mask 07777 drops the file type bits and keeps the permission and special bits.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file was renamed into place";
  // A single entry means that no temporary file stayed beside the result.
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"settings.xml"});
}

TEST(XMLParserOutput, ASymbolicLinkIsReplacedNotWrittenThrough) {
  TempFolder folder;
  std::string const target = folder.write("elsewhere.xml", "<precious/>");
  std::string const link = folder.at("link.xml");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<new/>"));
  ASSERT_TRUE(parser.writeXMLToFilePathInUTF8(link));
  EXPECT_EQ(ReadFile(target), "<precious/>");
  struct stat st {};
  // lstat describes the link itself, while stat would follow it and report a regular file even if
  // the link were still there.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_NE(ReadFile(link).find("<new/>"), std::string::npos);
}

TEST(XMLParserOutput, FailedWritesLeaveNoTraces) {
  TempFolder folder;
  ASSERT_EQ(::mkdir(folder.at("dir.xml").c_str(), 0755), 0);
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<a/>"));
  // The three paths fail for different reasons: the parent folder does not exist, the target is a
  // directory, and the path ends in a slash and so names no file.
  EXPECT_FALSE(parser.writeXMLToFilePathInUTF8(folder.at("missing/out.xml")));
  EXPECT_FALSE(parser.writeXMLToFilePathInUTF8(folder.at("dir.xml")));
  EXPECT_FALSE(parser.writeXMLToFilePathInUTF8(folder.path() + "/"));
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"dir.xml"});
  // The directory that stood in the way must survive as a directory.
  struct stat st {};
  ASSERT_EQ(::stat(folder.at("dir.xml").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

}  // namespace
}  // namespace ondrel::testing::xml
