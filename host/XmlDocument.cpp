// libxml2 with XML_PARSE_NONET and without entity substitution or DTD loading; parser errors
// are collected per context instead of being printed.
#include "host/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include <memory>

namespace ondrel::host {
namespace {

void IgnoreErrors(void*, char const*, ...) {}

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
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (context == nullptr)
    return false;
  xmlSetGenericErrorFunc(nullptr, IgnoreErrors);
  context->sax->error = IgnoreErrors;
  context->sax->warning = IgnoreErrors;
  context->sax->serror = nullptr;
  xmlDocPtr doc = xmlCtxtReadMemory(context, text.data(), static_cast<int>(text.size()), nullptr,
                                    "UTF-8", XML_PARSE_NONET | XML_PARSE_NOWARNING);
  bool ok = doc != nullptr && context->wellFormed && xmlDocGetRootElement(doc) != nullptr;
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
    xmlNodeAddContentLen(child, reinterpret_cast<xmlChar const*>(value.data()),
                         static_cast<int>(value.size()));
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

}  // namespace ondrel::host
