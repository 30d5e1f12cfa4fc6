// Reads arbitrary bytes as a gettext catalog: it either loads or is refused with a reason, and
// what a loaded catalog holds is valid UTF-8 and bounded by the catalog's size.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/peers/l10n/Dictionary.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::string const bytes(reinterpret_cast<char const*>(data), size);
  ondrel::host::Dictionary d;
  if (ondrel::host::Result const parsed = d.parse(bytes, "fuzz.mo"); !parsed) {
    if (parsed.error().empty() || d.size() != 0)
      std::abort();
    return 0;
  }
  if (d.size() > size / 8)
    std::abort();
  // The ids a catalog's own strings could name: every NUL-terminated run of the file.
  for (size_t start = 0; start < size;) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos)
      end = size;
    if (std::string const* text = d.find(bytes.substr(start, end - start))) {
      if (text->empty() ||
          !g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr))
        std::abort();
    }
    start = end + 1;
  }
  return 0;
}
