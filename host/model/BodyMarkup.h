// BodyMarkup — the body markup of the desktop notification specification: well-formed XML text
// using only the elements b, i, u, a (attribute href) and img (attributes src and alt), with the
// predefined entities and character references. Comments, processing instructions, CDATA
// sections and every other element or attribute are refused.
//
// Check() decides before the text reaches a notification service; Text() is what a service
// without "body-markup" is given instead (the markup's text content), and Escape() turns plain
// text into markup that shows it as it is. Stateless; any thread.
#pragma once

#include <string>

#include "host/model/Result.h"

namespace ondrel::host {

class BodyMarkup {
 public:
  // Success for allowed markup; otherwise a failure naming the first problem.
  static Result Check(std::string const& markup);
  // The text of allowed markup without its tags, entities decoded. Call after Check().
  static std::string Text(std::string const& markup);
  // Plain text as markup: &, <, >, ' and " become entities.
  static std::string Escape(std::string const& text);
};

}  // namespace ondrel::host
