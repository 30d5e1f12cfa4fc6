// The markup is parsed as the content of a wrapper element with the host's strict XML parser
// (no DTD, no external entities), then every node below the wrapper is checked.
#include "host/BodyMarkup.h"

#include <glib.h>

#include <cstring>

#include "host/XmlDocument.h"

namespace ondrel::host {
namespace {

// XML allows a single root element, so Parse() puts the fragment inside this one; bare text or two
// adjacent elements then still form a document. The name is not in kAllowed, so a fragment cannot
// nest it.
char const kWrapper[] = "markup";

// A null attribute asks about the element alone. Names compare case-sensitively, so "B" or "HREF"
// is refused.
bool Allowed(char const* element, char const* attribute) {
  static constexpr struct {
    char const* element;
    char const* attributes[3];
  } kAllowed[] = {
      {"b", {}}, {"i", {}}, {"u", {}}, {"a", {"href"}}, {"img", {"src", "alt"}},
  };
  for (auto const& entry : kAllowed) {
    if (std::strcmp(entry.element, element) != 0)
      continue;
    if (attribute == nullptr)
      return true;
    for (char const* allowed : entry.attributes) {
      if (allowed != nullptr && std::strcmp(allowed, attribute) == 0)
        return true;
    }
    return false;
  }
  return false;
}

// Walks depth first and stops at the first offence, whose reason is left in problem. The parent
// itself is not checked, which is what lets the wrapper through.
bool CheckChildren(xmlNodePtr parent, std::string& problem) {
  for (xmlNodePtr node = parent->children; node != nullptr; node = node->next) {
    if (node->type == XML_TEXT_NODE)
      continue;
    if (node->type != XML_ELEMENT_NODE) {
      problem = "markup may hold only text and the elements b, i, u, a and img";
      return false;
    }
    char const* name = reinterpret_cast<char const*>(node->name);
    // The node's name leaves out any namespace prefix, so without the ns test a "b" from a foreign
    // namespace would pass as the plain one.
    if (node->ns != nullptr || !Allowed(name, nullptr)) {
      problem = std::string("the element <") + name + "> is not allowed in markup";
      return false;
    }
    for (xmlAttrPtr attribute = node->properties; attribute != nullptr;
         attribute = attribute->next) {
      char const* attributeName = reinterpret_cast<char const*>(attribute->name);
      if (attribute->ns != nullptr || !Allowed(name, attributeName)) {
        problem =
            std::string("the attribute ") + attributeName + " is not allowed on <" + name + ">";
        return false;
      }
    }
    if (!CheckChildren(node, problem))
      return false;
  }
  return true;
}

bool Parse(std::string const& markup, XmlDocument& doc) {
  return doc.parse(std::string("<") + kWrapper + ">" + markup + "</" + kWrapper + ">");
}

}  // namespace

bool BodyMarkup::Check(std::string const& markup, std::string& problem) {
  XmlDocument doc;
  if (!Parse(markup, doc)) {
    problem = "the markup is not well-formed";
    return false;
  }
  return CheckChildren(doc.root(), problem);
}

// Does not apply the element check: markup that parses yields its text even with other elements,
// and markup that does not parse comes back unchanged.
std::string BodyMarkup::Text(std::string const& markup) {
  XmlDocument doc;
  if (!Parse(markup, doc))
    return markup;
  return doc.textOr("/*");
}

std::string BodyMarkup::Escape(std::string const& text) {
  // GLib allocates the result, so it is copied before g_free().
  char* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string out(escaped);
  g_free(escaped);
  return out;
}

}  // namespace ondrel::host
