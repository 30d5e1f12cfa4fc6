// URL decoding of arbitrary bytes: refusals leave the text alone, results are valid UTF-8 and
// survive an encode/decode round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "utils/StringUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string text = input;
  if (!StringUtils::GetURLDecodedString(text)) {
    if (text != input)
      std::abort();
    return 0;
  }
  if (text.size() > input.size())
    std::abort();
  std::string encoded = text;
  if (!StringUtils::GetURLEncodedString(encoded))
    std::abort();  // decoded text is UTF-8
  if (encoded.find_first_not_of(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.!~*'()%") !=
      std::string::npos)
    std::abort();
  if (!StringUtils::GetURLDecodedString(encoded) || encoded != text)
    std::abort();
  return 0;
}
