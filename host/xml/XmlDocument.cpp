// libxml2 with XML_PARSE_NONET and without entity substitution or DTD loading; parser errors
// are collected per context instead of being printed. Declarations in the document type stop the
// parser from the SAX handler that would record them; attributes are counted by a lexical pass
// first.
#include "host/xml/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include "host/model/VisibleText.h"

#include <algorithm>
#include <climits>
#include <memory>

namespace ondrel::host {
namespace {

void IgnoreErrors(void*, char const*, ...) {}

constexpr auto npos = std::string_view::npos;

// Index just past the first `end` at or after `from`, or the text's size.
size_t Past(std::string_view text, size_t from, std::string_view end) {
  size_t const at = text.find(end, from);
  return at == npos ? text.size() : at + end.size();
}

// Index just past the closing quote of the value whose opening quote is at `at`.
size_t PastQuoted(std::string_view text, size_t at) {
  size_t const close = text.find(text[at], at + 1);
  return close == npos ? text.size() : close + 1;
}

// Index just past a <!DOCTYPE ...> (or other <!...> declaration) whose "<!" ends at `from`:
// quoted literals, and comments and processing instructions of the internal subset, may hold
// any character.
size_t PastDeclaration(std::string_view text, size_t from) {
  size_t i = from;
  bool inSubset = false;
  while (i < text.size()) {
    char const c = text[i];
    if (c == '"' || c == '\'') {
      i = PastQuoted(text, i);
    } else if (inSubset && text.compare(i, 4, "<!--") == 0) {
      i = Past(text, i + 4, "-->");
    } else if (inSubset && text.compare(i, 2, "<?") == 0) {
      i = Past(text, i + 2, "?>");
    } else if (c == '[') {
      inSubset = true;
      ++i;
    } else if (c == ']') {
      inSubset = false;
      ++i;
    } else if (c == '>' && !inSubset) {
      return i + 1;
    } else {
      ++i;
    }
  }
  return i;
}

// False when a start tag has more than the allowed attributes: each attribute is one '='
// outside quoted values. The pass reads markup the way the parser does on every well-formed
// prefix, and the parser stops at the first error, so it cannot count less than libxml2 parses.
bool AttributesWithinLimit(std::string_view text) {
  size_t i = 0;
  while ((i = text.find('<', i)) != npos) {
    if (text.compare(i, 4, "<!--") == 0) {
      i = Past(text, i + 4, "-->");
    } else if (text.compare(i, 9, "<![CDATA[") == 0) {
      i = Past(text, i + 9, "]]>");
    } else if (text.compare(i, 2, "<?") == 0) {
      i = Past(text, i + 2, "?>");
    } else if (text.compare(i, 2, "<!") == 0) {
      i = PastDeclaration(text, i + 2);
    } else if (text.compare(i, 2, "</") == 0) {
      i = Past(text, i + 2, ">");
    } else {
      size_t attributes = 0;
      for (++i; i < text.size() && text[i] != '>';) {
        char const c = text[i];
        if (c == '"' || c == '\'') {
          i = PastQuoted(text, i);
          continue;
        }
        if (c == '=' && ++attributes > XmlDocument::kMaxAttributesPerElement)
          return false;
        ++i;
      }
    }
  }
  return true;
}

// The document type may name the root and an external identifier (never read) and hold an
// internal subset of white space, comments and processing instructions only: the first
// declaration or parameter-entity reference in it ends the parse from the SAX handler that would
// record it. Entities would expand when a value is read; attribute-list defaults give elements
// attributes that no start tag shows, past the attribute count and checked pairwise by the
// parser; no peer needs any of them.
struct ParseState {
  bool declared = false;
};

void RefuseDeclaration(void* ctx) {
  auto* context = static_cast<xmlParserCtxtPtr>(ctx);
  static_cast<ParseState*>(context->_private)->declared = true;
  xmlStopParser(context);
}

void RefuseEntityDeclaration(void* ctx, xmlChar const*, int, xmlChar const*, xmlChar const*,
                             xmlChar*) {
  RefuseDeclaration(ctx);
}

void RefuseUnparsedEntity(void* ctx, xmlChar const*, xmlChar const*, xmlChar const*,
                          xmlChar const*) {
  RefuseDeclaration(ctx);
}

// The handler owns the attribute type's enumeration.
void RefuseAttributeDeclaration(void* ctx, xmlChar const*, xmlChar const*, int, int, xmlChar const*,
                                xmlEnumerationPtr tree) {
  xmlFreeEnumeration(tree);
  RefuseDeclaration(ctx);
}

void RefuseElementDeclaration(void* ctx, xmlChar const*, int, xmlElementContentPtr) {
  RefuseDeclaration(ctx);
}

void RefuseNotationDeclaration(void* ctx, xmlChar const*, xmlChar const*, xmlChar const*) {
  RefuseDeclaration(ctx);
}

xmlEntityPtr RefuseParameterEntity(void* ctx, xmlChar const*) {
  RefuseDeclaration(ctx);
  return nullptr;
}

struct XPathResult {
  xmlXPathContextPtr context = nullptr;
  xmlXPathObjectPtr object = nullptr;
  ~XPathResult() {
    if (object != nullptr)
      xmlXPathFreeObject(object);
    if (context != nullptr)
      xmlXPathFreeContext(context);
  }
  int size() const {
    return (object != nullptr && object->type == XPATH_NODESET && object->nodesetval != nullptr)
               ? object->nodesetval->nodeNr
               : 0;
  }
  xmlNodePtr at(int i) const { return object->nodesetval->nodeTab[i]; }
};

std::unique_ptr<XPathResult> Evaluate(xmlDocPtr doc, char const* path) {
  auto result = std::make_unique<XPathResult>();
  if (doc == nullptr)
    return result;
  result->context = xmlXPathNewContext(doc);
  if (result->context == nullptr)
    return result;
  xmlSetGenericErrorFunc(nullptr, IgnoreErrors);
  result->object = xmlXPathEvalExpression(reinterpret_cast<xmlChar const*>(path), result->context);
  xmlSetGenericErrorFunc(nullptr, nullptr);
  return result;
}

std::string Content(xmlNodePtr node) {
  xmlChar* content = xmlNodeGetContent(node);
  if (content == nullptr)
    return {};
  std::string text(reinterpret_cast<char const*>(content));
  xmlFree(content);
  return text;
}

}  // namespace

XmlDocument::~XmlDocument() {
  if (mDoc != nullptr)
    xmlFreeDoc(mDoc);
}

bool XmlDocument::parse(std::string const& text) {
  if (mDoc != nullptr) {
    xmlFreeDoc(mDoc);
    mDoc = nullptr;
  }
  if (text.size() > INT_MAX || !AttributesWithinLimit(text))
    return false;
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (context == nullptr)
    return false;
  ParseState state;
  context->_private = &state;
  xmlSetGenericErrorFunc(nullptr, IgnoreErrors);
  context->sax->error = IgnoreErrors;
  context->sax->warning = IgnoreErrors;
  context->sax->serror = nullptr;
  context->sax->entityDecl = RefuseEntityDeclaration;
  context->sax->unparsedEntityDecl = RefuseUnparsedEntity;
  context->sax->attributeDecl = RefuseAttributeDeclaration;
  context->sax->elementDecl = RefuseElementDeclaration;
  context->sax->notationDecl = RefuseNotationDeclaration;
  context->sax->getParameterEntity = RefuseParameterEntity;
  xmlDocPtr doc = xmlCtxtReadMemory(context, text.data(), static_cast<int>(text.size()), nullptr,
                                    "UTF-8", XML_PARSE_NONET | XML_PARSE_NOWARNING);
  bool ok = doc != nullptr && context->wellFormed && !state.declared &&
            xmlDocGetRootElement(doc) != nullptr;
  xmlFreeParserCtxt(context);
  xmlSetGenericErrorFunc(nullptr, nullptr);
  if (!ok) {
    if (doc != nullptr)
      xmlFreeDoc(doc);
    return false;
  }
  mDoc = doc;
  return true;
}

void XmlDocument::create(char const* rootName) {
  if (mDoc != nullptr)
    xmlFreeDoc(mDoc);
  mDoc = xmlNewDoc(reinterpret_cast<xmlChar const*>("1.0"));
  xmlDocSetRootElement(mDoc, xmlNewNode(nullptr, reinterpret_cast<xmlChar const*>(rootName)));
}

xmlNodePtr XmlDocument::root() const {
  return mDoc == nullptr ? nullptr : xmlDocGetRootElement(mDoc);
}

bool XmlDocument::text(char const* path, std::string& out) const {
  auto result = Evaluate(mDoc, path);
  if (result->size() == 0)
    return false;
  out = Content(result->at(0));
  return true;
}

std::string XmlDocument::textOr(char const* path, std::string const& fallback) const {
  std::string out;
  return text(path, out) ? out : fallback;
}

std::vector<std::string> XmlDocument::texts(char const* path) const {
  std::vector<std::string> out;
  auto result = Evaluate(mDoc, path);
  out.reserve(static_cast<size_t>(std::max(result->size(), 0)));
  for (int i = 0; i < result->size(); ++i)
    out.push_back(Content(result->at(i)));
  return out;
}

xmlNodePtr XmlDocument::node(char const* path) const {
  auto result = Evaluate(mDoc, path);
  for (int i = 0; i < result->size(); ++i) {
    if (result->at(i)->type == XML_ELEMENT_NODE)
      return result->at(i);
  }
  return nullptr;
}

xmlNodePtr XmlDocument::addChild(xmlNodePtr parent, char const* name, std::string const& value) {
  xmlNodePtr child = xmlNewChild(parent, nullptr, reinterpret_cast<xmlChar const*>(name), nullptr);
  if (!value.empty()) {
    std::string const safe = SafeText(value);
    xmlNodeAddContentLen(child, reinterpret_cast<xmlChar const*>(safe.data()),
                         static_cast<int>(safe.size()));
  }
  return child;
}

void XmlDocument::addCopy(xmlNodePtr parent, XmlDocument const& other) {
  if (other.root() == nullptr)
    return;
  xmlNodePtr copy = xmlDocCopyNode(other.root(), parent->doc, 1);
  if (copy != nullptr)
    xmlAddChild(parent, copy);
}

std::string XmlDocument::nodeMarkup(xmlNodePtr node) {
  xmlBufferPtr buffer = xmlBufferCreate();
  xmlNodeDump(buffer, node->doc, node, 0, 0);
  std::string text(reinterpret_cast<char const*>(xmlBufferContent(buffer)),
                   static_cast<size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return text;
}

std::string XmlDocument::toString() const {
  xmlNodePtr top = root();
  return top == nullptr ? std::string() : nodeMarkup(top);
}

std::string XmlDocument::SafeText(std::string_view text) {
  return VisibleText::Of(text);
}

}  // namespace ondrel::host
