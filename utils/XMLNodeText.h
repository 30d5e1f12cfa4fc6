// Internal: facts and text of single libxml2 nodes, shared by the XMLParser sources. Pure
// functions of their arguments; callable on any thread for nodes that thread may use.
#pragma once

#include <libxml/tree.h>

#include <string>

namespace ondrel::internal {

// The kinds of node a wrapper hands out; others (documents, DTDs, namespace nodes) never
// leave it.
bool IsHandedOutKind(xmlNodePtr node);

// Text content: an element's descendant text in document order (entities resolved), an
// attribute's value, a text node's or comment's text. False when the library has none.
[[nodiscard]] bool NodeTextContent(xmlNodePtr node, std::string& text);

// The qualified name of an element, attribute, processing instruction or entity reference as
// written ("prefix:local"); empty for other kinds.
std::string NodeQualifiedName(xmlNodePtr node);

// The node written as markup, UTF-8, no declaration, no added line breaks; an attribute as
// name="value".
[[nodiscard]] bool NodeMarkup(xmlNodePtr node, std::string& xml);

// The whole document, pretty-printed, UTF-8, with a declaration that names UTF-8. The
// document itself is not changed.
[[nodiscard]] bool DocumentMarkupUTF8(xmlDocPtr doc, std::string& xml);

// True when `text` is valid UTF-8 without NUL bytes.
bool IsUTF8Text(std::string const& text);

}  // namespace ondrel::internal
