// Unicode normalization form C through utf8proc.
//
// utf8proc checks the input itself and refuses ill-formed UTF-8 (including overlong forms and
// surrogates) with a negative result, which becomes a false result here.
#include <utf8proc.h>

#include <cstdlib>
#include <cstring>

#include "utils/StringUtils.h"

namespace {

bool ToNFC(const char* text, std::size_t length, std::string& out) {
  if (length == 0) {
    out.clear();
    return true;
  }
  utf8proc_uint8_t* result = nullptr;
  // Without UTF8PROC_NULLTERM the length is explicit, so embedded zero bytes are kept.
  utf8proc_ssize_t size = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(text), static_cast<utf8proc_ssize_t>(length),
      &result, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (size < 0) {
    std::free(result);
    return false;
  }
  out.assign(reinterpret_cast<const char*>(result), static_cast<std::size_t>(size));
  std::free(result);
  return true;
}

}  // namespace

bool StringUtils::UTF8ToNFCNative(const char* text, std::string& out, void*) {
  if (text == nullptr) {
    return false;
  }
  return ToNFC(text, std::strlen(text), out);
}

bool StringUtils::UTF8ToNFCNative(const std::string& text, std::string& out, void*) {
  return ToNFC(text.data(), text.size(), out);
}
