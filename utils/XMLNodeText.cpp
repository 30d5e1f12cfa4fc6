#include "utils/XMLNodeText.h"

#include <libxml/xmlsave.h>
#include <libxml/xmlstring.h>

#include <cstring>

#include "utils/XMLErrorCapture.h"

namespace ondrel::internal {

namespace {

bool SaveToString(int options, std::string& out, auto&& save) {
  xmlBufferPtr buffer = xmlBufferCreate();
  if (buffer == nullptr)
    return false;
  bool ok = false;
  if (xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(buffer, "UTF-8", options)) {
    long const saved = save(ctxt);
    ok = xmlSaveClose(ctxt) >= 0 && saved >= 0;
  }
  if (ok) {
    out.assign(reinterpret_cast<char const*>(xmlBufferContent(buffer)),
               static_cast<size_t>(xmlBufferLength(buffer)));
  }
  xmlBufferFree(buffer);
  return ok;
}

// What xmlNodeGetContent gives, without its intermediate buffer and copy. Entity references
// are resolved by the library itself (the only case that needs the document's declarations).
bool LibraryTextContent(xmlNodePtr node, std::string& text) {
  XMLErrorCapture capture;
  xmlChar* content = xmlNodeGetContent(node);
  if (content == nullptr)
    return false;
  text.assign(reinterpret_cast<char const*>(content));
  xmlFree(content);
  return true;
}

void AssignContent(xmlNodePtr node, std::string& text) {
  if (node->content != nullptr) {
    text.assign(reinterpret_cast<char const*>(node->content));
  } else {
    text.clear();
  }
}

// An element's descendant text and CDATA in document order; false when an entity reference
// is met (the caller then asks the library).
bool DescendantText(xmlNodePtr element, std::string& text) {
  text.clear();
  xmlNodePtr node = element->children;
  while (node != nullptr) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content != nullptr)
        text.append(reinterpret_cast<char const*>(node->content));
    } else if (node->type == XML_ENTITY_REF_NODE) {
      return false;
    }
    if (node->children != nullptr && node->children->type != XML_ENTITY_DECL) {
      node = node->children;
      continue;
    }
    while (node->next == nullptr) {
      node = node->parent;
      if (node == nullptr || node == element)
        return true;
    }
    node = node->next;
  }
  return true;
}

}  // namespace

bool IsHandedOutKind(xmlNodePtr node) {
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
      return true;
    default:
      return false;
  }
}

bool NodeTextContent(xmlNodePtr node, std::string& text) {
  switch (node->type) {
    case XML_ELEMENT_NODE: {
      xmlNodePtr const child = node->children;
      if (child == nullptr) {
        text.clear();
        return true;
      }
      if (child->next == nullptr && child->type == XML_TEXT_NODE) {
        AssignContent(child, text);
        return true;
      }
      std::string joined;
      if (!DescendantText(node, joined))
        return LibraryTextContent(node, text);
      text = std::move(joined);
      return true;
    }
    case XML_ATTRIBUTE_NODE: {
      xmlNodePtr const child = node->children;
      if (child == nullptr) {
        text.clear();
        return true;
      }
      if (child->next == nullptr &&
          (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) &&
          child->content != nullptr) {
        AssignContent(child, text);
        return true;
      }
      return LibraryTextContent(node, text);
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      if (node->content == nullptr)
        return false;
      AssignContent(node, text);
      return true;
    default:
      return LibraryTextContent(node, text);
  }
}

std::string NodeQualifiedName(xmlNodePtr node) {
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
      break;
    default:
      return {};
  }
  std::string name;
  if (node->ns != nullptr && node->ns->prefix != nullptr &&
      (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE)) {
    name = reinterpret_cast<char const*>(node->ns->prefix);
    name += ':';
  }
  if (node->name != nullptr)
    name += reinterpret_cast<char const*>(node->name);
  return name;
}

bool NodeMarkup(xmlNodePtr node, std::string& xml) {
  XMLErrorCapture capture;
  std::string text;
  if (!SaveToString(XML_SAVE_NO_DECL, text,
                    [node](xmlSaveCtxtPtr ctxt) { return xmlSaveTree(ctxt, node); })) {
    return false;
  }
  // An attribute is written as it appears inside a start tag, after a blank.
  if (node->type == XML_ATTRIBUTE_NODE && !text.empty() && text.front() == ' ')
    text.erase(0, 1);
  xml = std::move(text);
  return true;
}

bool DocumentMarkupUTF8(xmlDocPtr doc, std::string& xml) {
  XMLErrorCapture capture;
  std::string text;
  if (!SaveToString(XML_SAVE_FORMAT, text,
                    [doc](xmlSaveCtxtPtr ctxt) { return xmlSaveDoc(ctxt, doc); })) {
    return false;
  }
  xml = std::move(text);
  return true;
}

bool IsUTF8Text(std::string const& text) {
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): it looks for a NUL, copies nothing.
  if (std::memchr(text.data(), 0, text.size()) != nullptr)
    return false;
  return xmlCheckUTF8(reinterpret_cast<xmlChar const*>(text.c_str())) != 0;
}

}  // namespace ondrel::internal
