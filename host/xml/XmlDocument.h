// XmlDocument — the host's own small libxml2 wrapper for the documents its peers read and write
// (preferences requests, localize documents, command documents, notification records).
//
// Parsing is strict and never touches the network or external entities: outside text is
// untrusted. A document type may name the root and an external identifier (never read) and hold
// an internal subset of white space, comments and processing instructions only: one that
// declares anything (entities, attribute lists, elements, notations) or refers to a parameter
// entity is refused (entities would expand when a value is read, attribute defaults would give
// elements attributes no start tag shows, and no peer needs either), and so is one with an element
// of more than kMaxAttributesPerElement attributes, counted before libxml2 parses it (its duplicate
// check is quadratic in the attributes of one element). Texts written into a document are made safe
// first (SafeText), so that what the host writes is always well-formed UTF-8 XML. Queries are
// XPath 1.0 location paths. The document owns every node; node pointers
// stay valid until the wrapper is destroyed. One thread at a time per object.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::host {

class XmlDocument {
 public:
  static constexpr size_t kMaxAttributesPerElement = 256;

  // An empty document; use create() or parse() before anything else.
  XmlDocument() = default;
  ~XmlDocument();
  XmlDocument(XmlDocument const&) = delete;
  XmlDocument& operator=(XmlDocument const&) = delete;

  // Parses text as a whole document. False, leaving the object empty, for text that is not
  // well-formed XML or that the limits above refuse.
  [[nodiscard]] bool parse(std::string const& text);
  // A new document whose root element is rootName.
  void create(char const* rootName);

  bool empty() const { return mDoc == nullptr; }
  xmlNodePtr root() const;

  // Text content of the first node that path matches; false when nothing matches.
  [[nodiscard]] bool text(char const* path, std::string& out) const;
  // Text of path, or fallback when nothing matches.
  std::string textOr(char const* path, std::string const& fallback = {}) const;
  // Text contents of every node the path matches, in document order.
  std::vector<std::string> texts(char const* path) const;
  // First element the path matches, or null.
  xmlNodePtr node(char const* path) const;

  // Appends an element with text content (SafeText, then escaped as needed) under parent.
  static xmlNodePtr addChild(xmlNodePtr parent, char const* name, std::string const& value);
  // Appends a deep copy of another document's root element under parent.
  static void addCopy(xmlNodePtr parent, XmlDocument const& other);
  // Markup of one node (the element itself, without XML declaration).
  static std::string nodeMarkup(xmlNodePtr node);

  // The whole document as UTF-8 text, without XML declaration.
  std::string toString() const;

  // text as XML can carry it and a reader can see it (VisibleText, host/model/VisibleText.h):
  // invalid UTF-8 and the noncharacters U+FFFE/U+FFFF become U+FFFD; control characters other
  // than tab, line feed and carriage return become their visible pictures (U+2400 + code, DEL
  // U+2421), C1 controls U+FFFD.
  static std::string SafeText(std::string_view text);

 private:
  xmlDocPtr mDoc = nullptr;
};

}  // namespace ondrel::host
