/*
 * Repairs the text to valid UTF-8 first and then walks it by code point, so a byte inside a
 * multibyte character is not taken for a control.
 */
#include "host/model/TerminalText.h"

#include <glib.h>

namespace ondrel::host {

std::string TerminalText::Safe(std::string const& text) {
  char* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  std::string out;
  for (char const* p = valid; *p != '\0'; p = g_utf8_next_char(p)) {
    gunichar const c = g_utf8_get_char(p);
    bool const control = (c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7f && c < 0xa0);
    if (control) {
      out += "\xEF\xBF\xBD";
    } else if (c == '\n') {
      // Indented, a second line cannot pass for a new "[notification]" entry.
      out += "\n  ";
    } else {
      out.append(p, static_cast<size_t>(g_utf8_next_char(p) - p));
    }
  }
  g_free(valid);
  return out;
}

}  // namespace ondrel::host
