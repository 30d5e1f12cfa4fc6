// Escaping test texts for use inside an element of a hand-written document. Header-only and
// without the test framework, so that benchmarks and fuzz targets use it too.
#pragma once

#include <string>

namespace ondrel::testing {

inline std::string EscapeXmlText(std::string const& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<') {
      out += "&lt;";
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace ondrel::testing
