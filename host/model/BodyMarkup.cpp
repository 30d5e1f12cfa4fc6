// The markup is parsed as the content of a wrapper element with GLib's strict markup parser,
// which knows only the predefined entities and character references and reads no DTD; comments,
// processing instructions and CDATA sections reach the passthrough callback, where they are
// refused. No XML library is needed, so that the command line can check markup cheaply.
#include "host/model/BodyMarkup.h"

#include <glib.h>

#include <cstring>

namespace ondrel::host {
namespace {

char const kWrapper[] = "markup";

// A null attribute asks about the element alone. Names are compared case-sensitively, so <B> is
// refused.
bool Allowed(char const* element, char const* attribute) {
  static constexpr struct {
    char const* element;
    // Unused slots are null, so the attribute loop has to skip nulls before it compares.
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

// The state of one parse, handed to the callbacks as user data. The depth counts the wrapper too,
// so text directly inside it is at depth 1.
struct Walk {
  int depth = 0;
  bool closed = false;  // the wrapper has ended
  std::string problem;
  std::string text;
};

// Setting the error makes GLib stop the parse. The reason goes into the walk because Parse() drops
// the GError.
void Refuse(Walk& walk, GError** error, std::string problem) {
  walk.problem = std::move(problem);
  g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "refused");
}

void Start(GMarkupParseContext*, char const* name, char const** attributes, char const**,
           gpointer data, GError** error) {
  auto& walk = *static_cast<Walk*>(data);
  // Input can close the wrapper itself: "x</markup><markup>y" brings the depth back to 0, and
  // without this test the second <markup> would pass as the wrapper.
  if (walk.closed) {
    Refuse(walk, error, "the markup is not well-formed");
    return;
  }
  // Only the first element skips the allow list; a <markup> inside the input arrives at depth 1
  // and is refused like any other unlisted name.
  if (walk.depth++ == 0)
    return;  // the wrapper
  if (!Allowed(name, nullptr)) {
    Refuse(walk, error, std::string("the element <") + name + "> is not allowed in markup");
    return;
  }
  // The name array ends with null. Attributes are judged per element: href passes on <a> but not
  // on <b>.
  for (char const** attribute = attributes; *attribute != nullptr; ++attribute) {
    if (!Allowed(name, *attribute)) {
      Refuse(walk, error,
             std::string("the attribute ") + *attribute + " is not allowed on <" + name + ">");
      return;
    }
  }
}

void End(GMarkupParseContext*, char const*, gpointer data, GError**) {
  auto& walk = *static_cast<Walk*>(data);
  walk.closed = --walk.depth == 0;
}

// GLib delivers text with entities decoded, without a terminator and possibly in pieces, hence the
// append by length. Depth 0 means text after an early close of the wrapper, as in "x</markup>y".
void Text(GMarkupParseContext*, char const* text, gsize length, gpointer data, GError** error) {
  auto& walk = *static_cast<Walk*>(data);
  if (walk.depth == 0) {
    Refuse(walk, error, "the markup is not well-formed");
    return;
  }
  walk.text.append(text, length);
}

void Passthrough(GMarkupParseContext*, char const* text, gsize, gpointer data, GError** error) {
  auto& walk = *static_cast<Walk*>(data);
  Refuse(walk, error,
         std::strncmp(text, "<!DOCTYPE", 9) == 0
             ? "the markup is not well-formed"
             : "markup may hold only text and the elements b, i, u, a and img");
}

// False with walk.problem set for anything but allowed markup.
bool Parse(std::string const& markup, Walk& walk) {
  static GMarkupParser const parser = {&Start, &End, &Text, &Passthrough, nullptr};
  // GLib requires a root element, so bare text such as "hello" parses only inside the wrapper.
  std::string const document = std::string("<") + kWrapper + ">" + markup + "</" + kWrapper + ">";
  GMarkupParseContext* context =
      g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, &walk, nullptr);
  GError* error = nullptr;
  // The end call catches input that stops midway: "<!-- x" swallows the closing wrapper tag
  // without an error until then, and no callback has set a problem, so the general message below
  // applies.
  bool const ok = g_markup_parse_context_parse(context, document.data(),
                                               static_cast<gssize>(document.size()), &error) &&
                  g_markup_parse_context_end_parse(context, &error);
  g_clear_error(&error);
  g_markup_parse_context_free(context);
  if (!ok && walk.problem.empty())
    walk.problem = "the markup is not well-formed";
  return ok;
}

}  // namespace

Result BodyMarkup::Check(std::string const& markup) {
  Walk walk;
  if (Parse(markup, walk))
    return Result::Ok();
  return Result::Failure(walk.problem);
}

std::string BodyMarkup::Text(std::string const& markup) {
  Walk walk;
  // On failure the text gathered so far is dropped and the input comes back unchanged, tags
  // included.
  return Parse(markup, walk) ? walk.text : markup;
}

std::string BodyMarkup::Escape(std::string const& text) {
  char* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string out(escaped);
  g_free(escaped);
  return out;
}

}  // namespace ondrel::host
