/*
 * Returns plain ASCII text unchanged and rebuilds anything else code point by code point from a
 * repaired UTF-8 copy.
 */
#include "host/model/VisibleText.h"

#include <glib.h>

#include <algorithm>

namespace ondrel::host {
namespace {

void AppendUtf8(std::string& out, gunichar c) {
  // Six bytes are the most g_unichar_to_utf8() writes; it adds no NUL, so its returned length
  // bounds the append.
  char buffer[6];
  out.append(buffer, static_cast<size_t>(g_unichar_to_utf8(c, buffer)));
}

}  // namespace

std::string VisibleText::Of(std::string_view text) {
  auto const plain = [](unsigned char c) {
    return (c >= 0x20 && c < 0x7f) || c == '\t' || c == '\n' || c == '\r';
  };
  // An empty view passes too, so a null data() does not reach GLib.
  if (std::all_of(text.begin(), text.end(), plain))
    return std::string(text);
  // Invalid sequences (NUL included) come back as U+FFFD; the copy ends at its own NUL.
  char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char const* p = valid; *p != '\0'; p = g_utf8_next_char(p)) {
    gunichar const c = g_utf8_get_char(p);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      // Escape, 0x1b, becomes U+241B.
      AppendUtf8(out, 0x2400 + c);
    } else if (c == 0x7f) {
      AppendUtf8(out, 0x2421);
    } else if ((c >= 0x80 && c < 0xa0) || c == 0xfffe || c == 0xffff) {
      AppendUtf8(out, 0xfffd);
    } else {
      out.append(p, static_cast<size_t>(g_utf8_next_char(p) - p));
    }
  }
  g_free(valid);
  return out;
}

}  // namespace ondrel::host
