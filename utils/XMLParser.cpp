// XMLParser: life cycle, loading, queries, node lists and node facts. Building, editing and
// output are in XMLParserBuild.cpp.
//
// How the wrapper keeps its promises on libxml2:
// - Every parse gets its own parser context whose structured error handler, and a per-thread
//   XMLErrorCapture, collect the library's messages; nothing is printed. Each public operation
//   opens one capture first, so the library's handlers are swapped once per operation.
// - A text that is one empty element ("<name/>", "<name></name>": the skeletons from which
//   documents are built) becomes its document directly, in the state a parse leaves it in.
// - Queries that are plain child paths ("/a/b", "//a/b") are answered by walking the tree
//   (XMLPathWalk); the rest run on the thread's XPath context with compiled queries kept
//   (XMLThreadContexts). Single-result queries hand out a node, so they keep no node list.
// - Each parsed document keeps the string dictionary it was parsed with (element and
//   attribute names, short texts), shared with no other document; moves between documents go
//   through xmlDOMWrapAdoptNode, which takes such strings into the new document.
// - Nodes that leave their tree are claimed in XMLLooseNodes and freed by the destructor, before
//   the documents they still point to.
#include "utils/XMLParser.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <mutex>
#include <string_view>
#include <system_error>

#include "utils/UtilityLog.h"
#include "utils/XMLErrorCapture.h"
#include "utils/XMLInputLimits.h"
#include "utils/XMLLooseNodes.h"
#include "utils/XMLNodeText.h"
#include "utils/XMLOwnedObject.h"
#include "utils/XMLPathWalk.h"
#include "utils/XMLThreadContexts.h"

namespace ArvoUtils {

namespace {

using ondrel::internal::IsHandedOutKind;
using ondrel::internal::NodeQualifiedName;
using ondrel::internal::NodeTextContent;
using ondrel::internal::UtilityLog;
using ondrel::internal::XMLErrorCapture;
using ondrel::internal::XMLInputLimits;
using ondrel::internal::XMLLooseNodes;
using ondrel::internal::XMLOwnedObject;
using ondrel::internal::XMLPathWalk;
using ondrel::internal::XMLThreadContexts;

constexpr int kDebug = 20;
constexpr int kError = 40;
constexpr char kClass[] = "XMLParser";

// Never XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_HUGE: no external entity or DTD is
// read and the library's expansion and depth limits stay on.
constexpr int kCommonOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS;
constexpr int kStringOptions = kCommonOptions | XML_PARSE_IGNORE_ENC;
constexpr int kFileOptions = kCommonOptions | XML_PARSE_RECOVER;

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

xmlNodePtr AsNode(void* handle) {
  return static_cast<xmlNodePtr>(handle);
}

XMLOwnedObject* AsList(void* handle) {
  return static_cast<XMLOwnedObject*>(handle);
}

struct ParseResult {
  xmlDocPtr doc = nullptr;
  bool ok = false;
  std::string error;
};

// The document type may name the root and an external identifier (never read) and hold an
// internal subset of white space, comments and processing instructions only; the first
// declaration or parameter-entity reference in it stops the parse (XMLParser.h has the rule).
// Entity declarations would expand without limit when a value is read (an 80 KB document can
// need gigabytes); attribute-list declarations give an element default attributes that no
// start tag counts, which the parser then checks pairwise; no document this system reads needs
// either.
void RefuseDeclaration(void* userData, char const* what) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
  int const line = ctxt->input != nullptr ? ctxt->input->line : 0;
  XMLErrorCapture::Report(
      ("line " + std::to_string(line) + ": " + what + " in the document type are not accepted")
          .c_str());
  xmlStopParser(ctxt);
}

void RefuseEntityDeclaration(void* userData, xmlChar const*, int, xmlChar const*, xmlChar const*,
                             xmlChar*) {
  RefuseDeclaration(userData, "entity declarations");
}

void RefuseUnparsedEntityDeclaration(void* userData, xmlChar const*, xmlChar const*, xmlChar const*,
                                     xmlChar const*) {
  RefuseDeclaration(userData, "entity declarations");
}

// The parser hands over the enumeration of an attribute type for the handler to keep or free.
void RefuseAttributeDeclaration(void* userData, xmlChar const*, xmlChar const*, int, int,
                                xmlChar const*, xmlEnumerationPtr tree) {
  xmlFreeEnumeration(tree);
  RefuseDeclaration(userData, "attribute-list declarations");
}

void RefuseElementDeclaration(void* userData, xmlChar const*, int, xmlElementContentPtr) {
  RefuseDeclaration(userData, "element declarations");
}

void RefuseNotationDeclaration(void* userData, xmlChar const*, xmlChar const*, xmlChar const*) {
  RefuseDeclaration(userData, "notation declarations");
}

xmlEntityPtr RefuseParameterEntityReference(void* userData, xmlChar const*) {
  RefuseDeclaration(userData, "parameter-entity references");
  return nullptr;
}

void PrepareParser(xmlParserCtxtPtr ctxt) {
  xmlSAXHandlerPtr const sax = ctxt->sax;
  sax->serror = &XMLErrorCapture::Handler;
  sax->entityDecl = &RefuseEntityDeclaration;
  sax->unparsedEntityDecl = &RefuseUnparsedEntityDeclaration;
  sax->attributeDecl = &RefuseAttributeDeclaration;
  sax->elementDecl = &RefuseElementDeclaration;
  sax->notationDecl = &RefuseNotationDeclaration;
  sax->getParameterEntity = &RefuseParameterEntityReference;
}

// Parses `size` bytes. Strict: any error fails. Repairing: the document stands unless the
// parser gave up (stopped on a limit such as depth, or on a declaration in the document type) or
// found no root. Strict parses (the frequent ones, always with the same options) use the thread's
// kept parser context; files get a fresh one.
ParseResult Parse(char const* data, size_t size, bool strict) {
  ParseResult result;
  XMLErrorCapture capture;
  if (size > static_cast<size_t>(INT_MAX)) {
    result.error = "document too large";
    return result;
  }
  std::string_view const bytes(data, size);
  if (!(strict ? XMLInputLimits::CheckText(bytes, result.error)
               : XMLInputLimits::CheckFile(bytes, result.error))) {
    return result;
  }
  xmlParserCtxtPtr ctxt = nullptr;
  if (strict) {
    ctxt = XMLThreadContexts::AcquireParser(&PrepareParser);
  } else if ((ctxt = xmlNewParserCtxt()) != nullptr) {
    PrepareParser(ctxt);
  }
  if (ctxt == nullptr) {
    result.error = "out of memory";
    return result;
  }
  result.doc = xmlCtxtReadMemory(ctxt, data, static_cast<int>(size), nullptr, nullptr,
                                 strict ? kStringOptions : kFileOptions);
  bool const hasRoot = result.doc != nullptr && xmlDocGetRootElement(result.doc) != nullptr;
  if (strict) {
    result.ok = hasRoot && ctxt->wellFormed != 0 && capture.errorCount() == 0;
  } else {
    result.ok = hasRoot && ctxt->disableSAX == 0;
  }
  if (!result.ok) {
    result.error = capture.description(hasRoot ? "parse error" : "no root element");
    if (result.doc != nullptr)
      xmlFreeDoc(result.doc);
    result.doc = nullptr;
  }
  if (strict) {
    XMLThreadContexts::ReleaseParser(ctxt);
  } else {
    xmlFreeParserCtxt(ctxt);
  }
  return result;
}

// Reads a whole regular file of at most `limit` bytes; on failure `error` describes why.
// Anything else (a folder, a pipe, a device such as /dev/zero) is refused before a byte is
// read, so a path can neither block the caller nor fill its memory; the size is checked first
// and the read still stops one byte past the limit, so a file that grows meanwhile cannot make
// it read more.
bool ReadFile(std::string const& path, std::size_t limit, std::string& bytes, std::string& error) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    error = std::generic_category().message(ENOENT);
    return false;
  }
  int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = std::generic_category().message(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = std::generic_category().message(errno);
  } else if (S_ISDIR(st.st_mode)) {
    error = std::generic_category().message(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
  } else if (static_cast<unsigned long long>(st.st_size) > limit) {
    error = "file too large (more than " + std::to_string(limit) + " bytes)";
  }
  if (!error.empty()) {
    ::close(fd);
    return false;
  }
  bytes.reserve(static_cast<size_t>(st.st_size));
  char chunk[65536];
  while (bytes.size() <= limit) {
    ssize_t const n = ::read(fd, chunk, std::min(sizeof chunk, limit + 1 - bytes.size()));
    if (n == 0)
      break;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      error = std::generic_category().message(errno);
      ::close(fd);
      return false;
    }
    bytes.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  if (bytes.size() > limit) {
    error = "file too large (more than " + std::to_string(limit) + " bytes)";
    return false;
  }
  return true;
}

// The element name of a skeleton text "<name/>" or "<name></name>" whose name is plain ASCII
// without a prefix; empty for any other text.
std::string_view SkeletonName(std::string const& xml) {
  std::string_view text(xml);
  if (text.size() < 4 || text.front() != '<')
    return {};
  std::size_t end = 1;
  auto const nameChar = [](char c, bool first) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           (!first && ((c >= '0' && c <= '9') || c == '.' || c == '-'));
  };
  while (end < text.size() && nameChar(text[end], end == 1))
    ++end;
  std::string_view const name = text.substr(1, end - 1);
  if (name.empty())
    return {};
  std::string_view const rest = text.substr(end);
  if (rest == "/>")
    return name;
  if (rest.size() == name.size() + 4 && rest.substr(0, 3) == "></" &&
      rest.substr(3, name.size()) == name && rest.back() == '>')
    return name;
  return {};
}

// The document that parsing "<name/>" as a string gives, made directly.
xmlDocPtr SkeletonDocument(std::string_view name) {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  if (doc == nullptr)
    return nullptr;
  std::string const element(name);
  xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST element.c_str(), nullptr);
  if (root == nullptr) {
    xmlFreeNode(root);
    xmlFreeDoc(doc);
    return nullptr;
  }
  root->line = 1;
  xmlDocSetRootElement(doc, root);
  doc->properties = XML_DOC_WELLFORMED | XML_DOC_NSVALID | XML_DOC_DTDVALID;
  doc->parseFlags = kStringOptions;
  return doc;
}

// The matches of `query` on `doc` in document order, kinds handed out only: every one into
// `nodes`, or only the first (returned, also when `nodes` is given). `error` receives the
// library's description (from the caller's `capture`) on failure and stays empty on success.
xmlNodePtr Select(xmlDocPtr doc, std::string const& query, std::vector<xmlNodePtr>* nodes,
                  XMLErrorCapture const& capture, std::string& error) {
  error.clear();
  if (query.find('\0') != std::string::npos) {
    error = "query contains a NUL character";
    return nullptr;
  }
  XMLPathWalk const walk(query);
  if (walk.IsSimple()) {
    if (nodes == nullptr)
      return walk.First(doc);
    walk.All(doc, *nodes);
    return nodes->empty() ? nullptr : nodes->front();
  }
  xmlXPathObjectPtr result = XMLThreadContexts::Evaluate(doc, query);
  xmlNodePtr first = nullptr;
  if (result == nullptr) {
    error = capture.description("invalid query");
  } else if (result->type != XPATH_NODESET) {
    error = "the query does not select nodes";
  } else if (xmlNodeSetPtr set = result->nodesetval) {
    xmlXPathNodeSetSort(set);
    for (int i = 0; i < set->nodeNr; ++i) {
      // Namespace nodes are copies owned by the result; documents and DTDs are no handles.
      if (!IsHandedOutKind(set->nodeTab[i]))
        continue;
      if (first == nullptr)
        first = set->nodeTab[i];
      if (nodes == nullptr)
        break;
      nodes->push_back(set->nodeTab[i]);
    }
  }
  xmlXPathFreeObject(result);
  return first;
}

}  // namespace

XMLParser::XMLParser() {
  InitLibrary();
}

XMLParser::XMLParser(void* logger) : mLogger(logger) {
  InitLibrary();
}

XMLParser::~XMLParser() {
  XMLErrorCapture capture;
  // Loose nodes first: freeing one may consult the document it still points to.
  for (void* entry : mOwnedObjects) {
    auto* owned = static_cast<XMLOwnedObject*>(entry);
    if (owned->kind == XMLOwnedObject::Kind::LooseNode &&
        XMLLooseNodes::Release(owned->node, this)) {
      xmlFreeNode(owned->node);
    }
  }
  for (void* entry : mOwnedObjects)
    delete static_cast<XMLOwnedObject*>(entry);
  if (mScratchDocument != nullptr)
    xmlFreeDoc(static_cast<xmlDocPtr>(mScratchDocument));
  if (mDocument != nullptr)
    xmlFreeDoc(static_cast<xmlDocPtr>(mDocument));
}

void XMLParser::setLogger(void* logger) {
  mLogger = logger;
}

bool XMLParser::noDocument() {
  if (mDocument != nullptr)
    return false;
  UtilityLog(mLogger, kDebug, kClass, "XML Not initialized");
  return true;
}

void* XMLParser::documentForNewNodes() {
  if (mDocument != nullptr)
    return mDocument;
  if (mScratchDocument == nullptr) {
    mScratchDocument = xmlNewDoc(BAD_CAST "1.0");
  }
  return mScratchDocument;
}

void XMLParser::letLoose(void* node) {
  auto* owned = new XMLOwnedObject(XMLOwnedObject::Kind::LooseNode);
  owned->node = AsNode(node);
  mOwnedObjects.push_back(owned);
  XMLLooseNodes::Claim(node, this);
}

bool XMLParser::initWithXMLString(const std::string& xml) {
  if (mDocument != nullptr) {
    UtilityLog(mLogger, kError, kClass,
               "Error Description : XML is already initialized, tring to initilize again.");
    return false;
  }
  ParseResult parsed;
  try {
    if (std::string_view const name = SkeletonName(xml); !name.empty()) {
      parsed.doc = SkeletonDocument(name);
      parsed.ok = parsed.doc != nullptr;
    }
    if (!parsed.ok)
      parsed = Parse(xml.data(), xml.size(), true);
  } catch (std::exception const& e) {
    UtilityLog(mLogger, kDebug, kClass, "Exception in initWithXMLString, error description - %s",
               e.what());
    return false;
  }
  if (!parsed.ok) {
    UtilityLog(mLogger, kDebug, kClass, "Error in initWithXMLString, error description - %s",
               parsed.error.c_str());
    return false;
  }
  mDocument = parsed.doc;
  return true;
}

bool XMLParser::initWithXMLPath(const std::string& path) {
  return initWithXMLPath(path, static_cast<std::size_t>(INT_MAX));
}

bool XMLParser::initWithXMLPath(const std::string& path, std::size_t maxBytes) {
  if (mDocument != nullptr) {
    UtilityLog(mLogger, kError, kClass,
               "Error Description : XML is already initialized, trying to initilize again.");
    return false;
  }
  std::string bytes;
  std::string readError;
  if (!ReadFile(path, std::min(maxBytes, static_cast<std::size_t>(INT_MAX)), bytes, readError)) {
    UtilityLog(mLogger, kError, kClass,
               "ERROR invalid xml file path. Could not read data from path %s", path.c_str());
    UtilityLog(mLogger, kError, kClass, "Error Description %s", readError.c_str());
    return false;
  }
  ParseResult parsed = Parse(bytes.data(), bytes.size(), false);
  if (!parsed.ok) {
    UtilityLog(mLogger, kError, kClass, "Error in initWithXMLPath %s", path.c_str());
    UtilityLog(mLogger, kError, kClass, "Error Description %s", parsed.error.c_str());
    return false;
  }
  mDocument = parsed.doc;
  return true;
}

bool XMLParser::isInitialized() {
  return mDocument != nullptr;
}

bool XMLParser::isInvalidAccess() {
  if (mDocument != nullptr)
    return false;
  UtilityLog(mLogger, kDebug, kClass, "XML Not initialized");
  return true;
}

void* XMLParser::evaluateQuery(const std::string& query, std::string& error) {
  auto* list = new XMLOwnedObject(XMLOwnedObject::Kind::NodeList);
  mOwnedObjects.push_back(list);
  XMLErrorCapture capture;
  Select(static_cast<xmlDocPtr>(mDocument), query, &list->nodes, capture, error);
  return list;
}

void* XMLParser::firstMatch(const std::string& query, char const* noDocumentLine,
                            char const* noMatchLine) {
  if (noDocument()) {
    UtilityLog(mLogger, kDebug, kClass, noDocumentLine, query.c_str());
    return nullptr;
  }
  XMLErrorCapture capture;
  std::string error;
  xmlNodePtr const node = Select(static_cast<xmlDocPtr>(mDocument), query, nullptr, capture, error);
  if (!error.empty() || node == nullptr) {
    UtilityLog(mLogger, kDebug, kClass, noMatchLine, query.c_str());
    return nullptr;
  }
  return node;
}

bool XMLParser::nodeExistsXQuery(const std::string& query) {
  return firstMatch(query, "Error in nodeExistsXQuery for query - %s",
                    "Node count < 0 in nodeExistsXQuery for query - %s") != nullptr;
}

bool XMLParser::stringValueForXQuery(const std::string& query, std::string& value) {
  XMLErrorCapture capture;
  void* const node = firstMatch(query, "Error in stringValueForXQuery for query - %s",
                                "Node count < 0 in stringValueForXQuery for query - %s");
  if (node == nullptr)
    return false;
  std::string text;
  if (!NodeTextContent(AsNode(node), text)) {
    UtilityLog(mLogger, kDebug, kClass,
               "Error is accessing property value in stringValueForXQuery for query - %s",
               query.c_str());
    return false;
  }
  value = std::move(text);
  return true;
}

bool XMLParser::stringValueListForXQuery(const std::string& query, std::vector<std::string>& values,
                                         int* count) {
  if (noDocument()) {
    UtilityLog(mLogger, kDebug, kClass, "Error in stringValueListForXQuery - %s", query.c_str());
    return false;
  }
  XMLErrorCapture capture;
  std::string error;
  auto* list = AsList(evaluateQuery(query, error));
  if (!error.empty()) {
    UtilityLog(mLogger, kError, kClass,
               "Node count < 0 in getNodeForXQuery for query - %s. or got error %s", query.c_str(),
               error.c_str());
    return false;
  }
  int appended = 0;
  for (size_t i = 0; i < list->nodes.size(); ++i) {
    std::string text;
    if (NodeTextContent(list->nodes[i], text)) {
      values.push_back(std::move(text));
      ++appended;
    } else {
      UtilityLog(mLogger, kError, kClass, "stringValueListForXQuery - %s - NULL at %d",
                 query.c_str(), static_cast<int>(i));
    }
  }
  if (count != nullptr)
    *count = appended;
  return true;
}

void* XMLParser::getNodeForXQuery(const std::string& query) {
  return firstMatch(query, "Error in getNodeForXQuery for query - %s",
                    "Node count < 0 in getNodeForXQuery for query - %s");
}

void* XMLParser::getNodeListForXQuery(const std::string& query, int* count) {
  if (count != nullptr)
    *count = 0;
  if (noDocument()) {
    UtilityLog(mLogger, kDebug, kClass, "Error in getNodeListForXQuery for query - %s",
               query.c_str());
    return nullptr;
  }
  std::string error;
  auto* list = AsList(evaluateQuery(query, error));
  if (!error.empty()) {
    UtilityLog(mLogger, kDebug, kClass,
               "Node Not found in getNodeListForXQuery for query - %s - err( %s )", query.c_str(),
               error.c_str());
    return nullptr;
  }
  if (list->nodes.empty())
    return nullptr;
  if (count != nullptr)
    *count = static_cast<int>(list->nodes.size());
  return list;
}

void* XMLParser::getNodeAtIndexFromNodeList(void* list, int index) {
  if (noDocument()) {
    UtilityLog(mLogger, kDebug, kClass, "Error in getNodeAtIndexFromNodeList");
    return nullptr;
  }
  if (list == nullptr) {
    UtilityLog(mLogger, kDebug, kClass, "Error in getNodeAtIndexFromNodeList, CVNodeList is NULL");
    return nullptr;
  }
  auto const& nodes = AsList(list)->nodes;
  if (index < 0 || static_cast<size_t>(index) >= nodes.size()) {
    UtilityLog(mLogger, kDebug, kClass, "Error in getNodeAtIndexFromNodeList, invalid index - %d ",
               index);
    return nullptr;
  }
  return nodes[static_cast<size_t>(index)];
}

bool XMLParser::getNodeValueAtIndexFromNodeList(void* list, int index, std::string& value) {
  // The same checks and lines; lists never hold null nodes.
  void* node = getNodeAtIndexFromNodeList(list, index);
  if (node == nullptr)
    return false;
  XMLErrorCapture capture;
  std::string text;
  if (NodeTextContent(AsNode(node), text))
    value = std::move(text);
  return true;
}

void* XMLParser::getChildrenNodeList(void* node, int* count) {
  if (count == nullptr)
    return nullptr;
  *count = 0;
  if (node == nullptr)
    return nullptr;
  auto* list = new XMLOwnedObject(XMLOwnedObject::Kind::NodeList);
  mOwnedObjects.push_back(list);
  xmlNodePtr parent = AsNode(node);
  // Only elements have children here: an attribute's value nodes and an entity reference's
  // declaration are the library's business.
  if (parent->type == XML_ELEMENT_NODE) {
    for (xmlNodePtr child = parent->children; child != nullptr; child = child->next) {
      if (child->type != XML_COMMENT_NODE && IsHandedOutKind(child))
        list->nodes.push_back(child);
    }
  }
  *count = static_cast<int>(list->nodes.size());
  return list;
}

bool XMLParser::getRootNode(void*& root) {
  if (mDocument == nullptr) {
    UtilityLog(mLogger, kDebug, kClass, "Error in getRootNode");
    return false;
  }
  root = xmlDocGetRootElement(static_cast<xmlDocPtr>(mDocument));
  return true;
}

bool XMLParser::getNodeTag(void* node, std::string& name) {
  if (noDocument()) {
    UtilityLog(mLogger, kDebug, kClass, "Error in getMapOfNode");
    return false;
  }
  if (node == nullptr) {
    UtilityLog(mLogger, kDebug, kClass, "getMapFromNode ... node is null");
    return false;
  }
  name = NodeQualifiedName(AsNode(node));
  return true;
}

}  // namespace ArvoUtils
