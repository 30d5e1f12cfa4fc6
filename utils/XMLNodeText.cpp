#include "utils/XMLNodeText.h"

#include <libxml/globals.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlstring.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "utils/XMLErrorCapture.h"

namespace ondrel::internal {

namespace {

// What libxml2 writes for a byte of text content when it writes UTF-8: "<", ">", "&" and a
// carriage return as references (returned), every other byte as it is (empty).
std::string_view TextReference(unsigned char c) {
  switch (c) {
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '&':
      return "&amp;";
    case '\r':
      return "&#13;";
    default:
      return {};
  }
}

// Text content escaped as above, as an escape function of a libxml2 save context: it converts
// what fits in `out` and says how much it read and wrote.
int EscapeTextContent(unsigned char* out, int* outLength, unsigned char const* in, int* inLength) {
  unsigned char* const outStart = out;
  unsigned char* const outEnd = out + *outLength;
  unsigned char const* const inStart = in;
  unsigned char const* const inEnd = in + *inLength;
  while (in < inEnd && out < outEnd) {
    std::string_view const reference = TextReference(*in);
    if (reference.empty()) {
      *out++ = *in++;
      continue;
    }
    if (static_cast<std::size_t>(outEnd - out) < reference.size())
      break;
    out = std::copy(reference.begin(), reference.end(), out);
    ++in;
  }
  *outLength = static_cast<int>(out - outStart);
  *inLength = static_cast<int>(in - inStart);
  return *outLength;
}

int AppendToString(void* context, char const* bytes, int length) {
  try {
    static_cast<std::string*>(context)->append(bytes, static_cast<std::size_t>(length));
    return length;
  } catch (...) {
    return -1;
  }
}

// Saves into `out` through a save context without an encoder: the tree's UTF-8 goes out as it
// is (an encoder would copy every byte through a second buffer), text escaped as above. The
// document declares UTF-8 for the length of the save, so that the declaration names it and
// attribute values keep their characters (libxml2 writes character references into them for
// a document of no declared encoding).
bool SaveToString(xmlDocPtr doc, int options, std::string& out, auto&& save) {
  std::string text;
  xmlSaveCtxtPtr ctxt = xmlSaveToIO(&AppendToString, nullptr, &text, nullptr, options);
  if (ctxt == nullptr)
    return false;
  xmlSaveSetEscape(ctxt, &EscapeTextContent);
  xmlChar const* const declared = doc != nullptr ? doc->encoding : nullptr;
  if (doc != nullptr)
    doc->encoding = BAD_CAST "UTF-8";
  long const saved = save(ctxt);
  bool const ok = xmlSaveClose(ctxt) >= 0 && saved >= 0;
  if (doc != nullptr)
    doc->encoding = declared;
  if (ok)
    out = std::move(text);
  return ok;
}

// The formatting settings of libxml2's save contexts, per thread (as the error handlers are):
// their addresses are taken once per thread, their values read at each save.
struct FormatSlots {
  int* indentTreeOutput = &xmlIndentTreeOutput;
  char const** treeIndentString = &xmlTreeIndentString;
  int* saveNoEmptyTags = &xmlSaveNoEmptyTags;
};

FormatSlots const& ThreadFormatSlots() {
  thread_local FormatSlots const slots;
  return slots;
}

bool HasDefaultFormatting() {
  FormatSlots const& slots = ThreadFormatSlots();
  char const* const indent = *slots.treeIndentString;
  return *slots.indentTreeOutput == 1 && *slots.saveNoEmptyTags == 0 && indent != nullptr &&
         std::strcmp(indent, "  ") == 0;
}

// What the writer below writes into: the text itself, or only its length (the first pass,
// after which the text is allocated once).
class TextSink {
 public:
  explicit TextSink(std::string* text) : mText(text) {}
  void append(char const* bytes, std::size_t length) {
    if (mText != nullptr)
      mText->append(bytes, length);
    mLength += length;
  }
  void append(std::size_t count, char c) {
    if (mText != nullptr)
      mText->append(count, c);
    mLength += count;
  }
  std::size_t length() const { return mLength; }

 private:
  std::string* mText;
  std::size_t mLength = 0;
};

void AppendEscapedText(xmlChar const* content, TextSink& out) {
  auto const* text = reinterpret_cast<char const*>(content);
  std::size_t done = 0;
  std::size_t i = 0;
  for (; text[i] != '\0'; ++i) {
    std::string_view const reference = TextReference(static_cast<unsigned char>(text[i]));
    if (reference.empty())
      continue;
    out.append(text + done, i - done);
    out.append(reference.data(), reference.size());
    done = i + 1;
  }
  out.append(text + done, i - done);
}

bool IsPlainText(xmlNodePtr node) {
  return node->type == XML_TEXT_NODE && node->name == xmlStringText;
}

bool IsPlainElement(xmlNodePtr node) {
  return node->type == XML_ELEMENT_NODE && node->ns == nullptr && node->nsDef == nullptr &&
         node->properties == nullptr && node->name != nullptr;
}

// Whether the element and everything below it, at most `depthLeft` levels, are plain elements
// and plain text (one pass, before anything is written).
bool IsSimpleTree(xmlNodePtr element, int depthLeft) {
  if (!IsPlainElement(element) || depthLeft == 0)
    return false;
  for (xmlNodePtr child = element->children; child != nullptr; child = child->next) {
    if (IsPlainText(child))
      continue;
    if (!IsSimpleTree(child, depthLeft - 1))
      return false;
  }
  return true;
}

// An element as libxml2's formatting save writes it at `level`: an element without children
// as "<a/>"; one with a text child on one line; one with element children only with each
// child on a line of its own, indented two blanks a level.
void AppendElement(xmlNodePtr element, int level, bool format, TextSink& out) {
  auto const* name = reinterpret_cast<char const*>(element->name);
  std::size_t const nameLength = std::strlen(name);
  out.append("<", 1);
  out.append(name, nameLength);
  if (element->children == nullptr) {
    out.append("/>", 2);
    return;
  }
  out.append(">", 1);
  bool childFormat = format;
  for (xmlNodePtr child = element->children; childFormat && child != nullptr; child = child->next)
    childFormat = !IsPlainText(child);
  if (childFormat)
    out.append("\n", 1);
  for (xmlNodePtr child = element->children; child != nullptr; child = child->next) {
    if (IsPlainText(child)) {
      if (child->content != nullptr)
        AppendEscapedText(child->content, out);
      continue;
    }
    if (childFormat)
      out.append(2 * static_cast<std::size_t>(level + 1), ' ');
    AppendElement(child, level + 1, childFormat, out);
    if (childFormat)
      out.append("\n", 1);
  }
  if (childFormat)
    out.append(2 * static_cast<std::size_t>(level), ' ');
  out.append("</", 2);
  out.append(name, nameLength);
  out.append(">", 1);
}

// The documents the system builds (one root, elements without attributes or namespaces, and
// text), written as libxml2's formatting save with a UTF-8 declaration writes them, without a
// save context, an output buffer and their set-up. False for every other document, which
// libxml2 writes: other kinds of node, a declaration other than version 1.0 without
// standalone, trees deeper than 16 levels (libxml2 stops indenting at 30), and formatting
// settings a host changed on this thread.
bool WriteSimpleDocument(xmlDocPtr doc, std::string& xml) {
  constexpr int kMaxSimpleDepth = 16;
  xmlNodePtr const root = doc->children;
  if (root == nullptr || root != doc->last || doc->intSubset != nullptr ||
      doc->extSubset != nullptr || doc->standalone != -1 || doc->type != XML_DOCUMENT_NODE ||
      (doc->version != nullptr && xmlStrEqual(doc->version, BAD_CAST "1.0") == 0) ||
      !IsSimpleTree(root, kMaxSimpleDepth) || !HasDefaultFormatting()) {
    return false;
  }
  constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  try {
    TextSink counter(nullptr);
    AppendElement(root, 0, true, counter);
    std::string text;
    text.reserve(kDeclaration.size() + counter.length() + 1);
    text.append(kDeclaration);
    TextSink writer(&text);
    AppendElement(root, 0, true, writer);
    text += '\n';
    xml = std::move(text);
    return true;
  } catch (std::bad_alloc const&) {
    return false;
  }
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
  if (!SaveToString(node->doc, XML_SAVE_NO_DECL, text,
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
  if (WriteSimpleDocument(doc, xml))
    return true;
  XMLErrorCapture capture;
  std::string text;
  if (!SaveToString(doc, XML_SAVE_FORMAT, text,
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
