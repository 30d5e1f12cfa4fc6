// URL percent-encoding and decoding.
//
// Both directions first measure, then write into a buffer of the exact size; the per-byte
// decisions come from 256-entry tables. UTF-8 is checked strictly (no overlong forms, no
// surrogates, nothing above U+10FFFF), with a fast skip over runs of ASCII.
#include <array>
#include <cstdint>
#include <cstring>

#include "utils/StringUtils.h"

namespace {

// Lookup tables indexed by byte value and filled at compile time. `keep` marks the bytes the
// encoder copies unchanged; `hex` holds a digit's value, 0 to 15, or -1 for a byte that is no hex
// digit.
struct UrlTables {
  std::array<bool, 256> keep{};
  std::array<signed char, 256> hex{};
  constexpr UrlTables() {
    for (int c = 0; c < 256; ++c) {
      keep[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      hex[c] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
               : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
               : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
                                      : static_cast<signed char>(-1);
    }
    for (char c : {'-', '_', '.', '!', '~', '*', '\'', '(', ')'}) {
      keep[static_cast<unsigned char>(c)] = true;
    }
  }
};
constexpr UrlTables kUrl;
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The lead byte fixes how many continuation bytes must follow and which range the second one may
// have. Empty text is valid.
bool IsValidUtf8(const unsigned char* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      // memcpy reads the word at any alignment, and the mask tests the top bit of all eight bytes
      // at once, so byte order does not matter.
      std::memcpy(&word, s + i, 8);
      if (word & 0x8080808080808080ULL)
        break;
      i += 8;
    }
    if (i >= n)
      break;
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    // C0 and C1 fall through to the refusal: they could only start overlong forms of ASCII
    // characters.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      // E0 9F BF would be U+07FF, which fits in two bytes, and ED A0 80 would be U+D800, a
      // surrogate.
      if (c == 0xE0)
        low = 0xA0;
      if (c == 0xED)
        high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      // F0 8F BF BF would be U+FFFF, which fits in three bytes, and F4 90 80 80 would be U+110000.
      if (c == 0xF0)
        low = 0x90;
      if (c == 0xF4)
        high = 0x8F;
    } else {
      return false;
    }
    // A character cut off by the end of the text is refused before its bytes are read; i < n holds
    // here, so the subtraction cannot wrap.
    if (n - i <= extra)
      return false;
    if (s[i + 1] < low || s[i + 1] > high)
      return false;
    for (std::size_t k = 2; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80)
        return false;
    }
    i += extra + 1;
  }
  return true;
}

bool IsValidUtf8(const std::string& text) {
  return IsValidUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

}  // namespace

bool StringUtils::GetURLEncodedString(std::string& text) {
  if (!IsValidUtf8(text)) {
    return false;
  }
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t escaped = 0;
  for (std::size_t i = 0; i < n; ++i) {
    escaped += !kUrl.keep[in[i]];
  }
  if (escaped == 0) {
    return true;
  }
  // Each escaped byte grows from one to three: "a b" has n = 3 and one escape, giving the 5 bytes
  // of "a%20b".
  std::string result(n + 2 * escaped, '\0');
  char* out = result.data();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = in[i];
    if (kUrl.keep[c]) {
      *out++ = static_cast<char>(c);
    } else {
      out[0] = '%';
      out[1] = kHexDigits[c >> 4];
      out[2] = kHexDigits[c & 15];
      out += 3;
    }
  }
  text.swap(result);
  return true;
}

// Turns '+' into a space and %XX into one byte; a '%' without two hex digits after it is copied as
// it stands, so "%4" stays "%4". On false the caller's text is unchanged.
bool StringUtils::GetURLDecodedString(std::string& text) {
  if (!IsValidUtf8(text)) {
    return false;
  }
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // Decoding never lengthens the text, so n bytes are enough; the resize below trims the rest.
  std::string result(n, '\0');
  char* out = result.data();
  for (std::size_t i = 0; i < n;) {
    unsigned char c = in[i];
    if (c == '+') {
      *out++ = ' ';
      ++i;
    } else if (c == '%' && i + 2 < n && kUrl.hex[in[i + 1]] >= 0 && kUrl.hex[in[i + 2]] >= 0) {
      *out++ = static_cast<char>((kUrl.hex[in[i + 1]] << 4) | kUrl.hex[in[i + 2]]);
      i += 3;
    } else {
      *out++ = static_cast<char>(c);
      ++i;
    }
  }
  result.resize(static_cast<std::size_t>(out - result.data()));
  // Escapes can produce bytes the first check never saw: "%FF" is plain ASCII going in but decodes
  // to a lone FF, which is refused here.
  if (!IsValidUtf8(result)) {
    return false;
  }
  text.swap(result);
  return true;
}
