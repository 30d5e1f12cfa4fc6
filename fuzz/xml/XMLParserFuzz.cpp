// Loads arbitrary bytes as text and as a file, runs a fixed set of queries and node
// operations (including a move between the two wrappers after which the source dies) and
// serializes the result.
#include <stdlib.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "utils/XMLParser.h"

namespace {

// A global because the exit handler has no captures. It is constructed before that handler is
// registered, so it is destroyed only after the handler has run.
std::string gFolder;

// Formats every line, so that a format and its arguments that disagree show up.
class FormattingLogger : public ArvoUtils::UtilityLogger {
 public:
  void LogMessage(int, char const*, char const*, char const* format, va_list args) override {
    // Longer text is cut to 255 characters; the result is dropped, since only the formatting
    // itself matters.
    char line[256];
    std::vsnprintf(line, sizeof line, format, args);
  }
};

// Between them these select elements, text, attributes and comments, so Inspect meets nodes of
// different kinds.
char const* const kQueries[] = {
    "/*",      "//*",         "//text()", "//@*",    "//comment()",
    "/*/*[1]", "//*[last()]", "//node()", "//*[@*]", "/*/*/*",
};

void Inspect(ArvoUtils::XMLParser& parser, void* node) {
  std::string text;
  (void)parser.getNodeTag(node, text);
  (void)parser.getXMLStringOfNode(node, text);
  (void)parser.getNodeXMLString(node, text);
  (void)parser.getNodeFirstChildString(node, text);
  parser.getMapFromNode(node);
  parser.getMapOfNode(node);
  parser.getAttrsMapOfNode(node);
  int count = 0;
  void* children = parser.getChildrenNodeList(node, &count);
  // The count starts at 0, so a node that yields no children skips the loop.
  for (int i = 0; i < count; ++i) {
    parser.getNodeValueAtIndexFromNodeList(children, i, text);
    parser.getNodeAtIndexFromNodeList(children, i);
  }
}

void Query(ArvoUtils::XMLParser& parser) {
  for (char const* query : kQueries) {
    std::string value;
    std::vector<std::string> values;
    int count = 0;
    parser.nodeExistsXQuery(query);
    parser.stringValueForXQuery(query, value);
    parser.stringValueListForXQuery(query, values, &count);
    void* list = parser.getNodeListForXQuery(query, &count);
    // The cap of 64 bounds the work for an input with thousands of matches.
    for (int i = 0; i < count && i < 64; ++i) {
      Inspect(parser, parser.getNodeAtIndexFromNodeList(list, i));
    }
  }
}

// Each bit of `choice` switches a step or picks its target, so the input decides the mix. With 5
// (bits 1 and 4), `second` moves under `added` and the text node is deleted, while the step for
// bit 2 is skipped.
void Edit(ArvoUtils::XMLParser& parser, ArvoUtils::XMLParser* source, uint8_t choice) {
  void* root = nullptr;
  if (!parser.getRootNode(root) || root == nullptr)
    return;
  void* added = nullptr;
  (void)parser.addChildToNode("fz", "a<&>b", root, added);
  (void)parser.addAttributeToNode(added, "k", "v\"'");
  // Both pointers are fetched before any deletion and used again after it, so the steps below also
  // try to move nodes that deleteNode has already taken.
  void* second = parser.getNodeForXQuery("//*[2]");
  void* text = parser.getNodeForXQuery("//text()");
  (void)parser.deleteNode(second);
  if (choice & 1)
    (void)parser.addChildToNode(second, added);
  if (choice & 2)
    (void)parser.addChildToNode(text, root);
  if (choice & 4)
    (void)parser.deleteNode(text);
  (void)parser.setValueForXQuery(choice & 8 ? "//*[3]" : "//@*", "set&value");
  if (source != nullptr) {
    void* sourceRoot = nullptr;
    if (source->getRootNode(sourceRoot) && sourceRoot != nullptr) {
      // `inner` is deleted from its own document before the move, so the other parser receives a
      // detached node; bit 16 moves the source's root instead.
      void* inner = source->getNodeForXQuery("/*/*[last()]");
      (void)source->deleteNode(inner);
      (void)parser.addChildToNode(choice & 16 ? sourceRoot : inner, added);
    }
  }
  if (choice & 32)
    (void)parser.addChildToNode(root, second);  // refused when second is inside
  Query(parser);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/fuzz_xml-XXXXXX";
  if (char* made = mkdtemp(pattern))
    gFolder = made;
  std::atexit([] {
    // The files go first because rmdir removes only an empty folder.
    unlink((gFolder + "/input.xml").c_str());
    unlink((gFolder + "/output.xml").c_str());
    rmdir(gFolder.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::string const bytes(reinterpret_cast<char const*>(data), size);
  // The last byte steers the edits but also stays part of the document.
  uint8_t const choice = size > 0 ? data[size - 1] : 0;
  std::string const input = gFolder + "/input.xml";
  std::string const output = gFolder + "/output.xml";
  {
    // The inner scope closes the stream, so the bytes are on file before initWithXMLPath reads
    // them.
    std::ofstream file(input, std::ios::binary | std::ios::trunc);
    file << bytes;
  }

  FormattingLogger logger;
  ArvoUtils::XMLParser fromText(&logger);
  (void)fromText.initWithXMLString(bytes);
  Query(fromText);
  {
    // On the heap so that it can die before fromText, which by then may hold its nodes.
    auto* fromFile = new ArvoUtils::XMLParser(&logger);
    (void)fromFile->initWithXMLPath(input);
    Query(*fromFile);
    Edit(fromText, fromFile, choice);
    delete fromFile;  // nodes moved out of it must survive
  }
  // Walks and edits the tree once the source parser is gone. The shift gives a different mix: 6
  // ran the steps for bits 2 and 4 before, and as 3 runs those for 1 and 2.
  Edit(fromText, nullptr, static_cast<uint8_t>(choice >> 1));
  std::string xml;
  (void)fromText.getXMLString(xml);
  if (choice & 64)
    (void)fromText.writeXMLToFilePathInUTF8(output);
  // Reads the serialized text back and queries it; nothing is compared, so only a crash or a
  // sanitizer report shows a failure.
  ArvoUtils::XMLParser reparsed;
  (void)reparsed.initWithXMLString(xml);
  Query(reparsed);
  return 0;
}
