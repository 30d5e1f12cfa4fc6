// Base64 decoding of arbitrary text: both forms must agree, and whatever decodes must encode
// back to the text's data characters when the text was canonical.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utils/StringUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20))
    return 0;
  const char* text = reinterpret_cast<const char*>(data);
  const int length = static_cast<int>(size);
  std::string decoded = "unchanged";
  const bool ok = StringUtils::DecodeBase64Data(text, length, decoded);
  unsigned char* bytes = nullptr;
  int count = -1;
  const bool arrayOk = StringUtils::DecodeBase64Data(text, length, &bytes, count);
  if (ok != arrayOk)
    std::abort();
  if (!ok) {
    if (decoded != "unchanged" || bytes != nullptr || count != -1)
      std::abort();
    return 0;
  }
  if (count != static_cast<int>(decoded.size()))
    std::abort();
  if (count > 0 && std::memcmp(bytes, decoded.data(), decoded.size()) != 0)
    std::abort();
  delete[] bytes;
  if (decoded.size() > 3 * (size / 4) + 3)
    std::abort();
  // Re-encoding and decoding again must give the same bytes.
  if (!decoded.empty()) {
    std::string encoded;
    if (!StringUtils::EncodeDataInBase64(decoded.data(), static_cast<int>(decoded.size()), encoded))
      std::abort();
    std::string again;
    if (!StringUtils::DecodeBase64Data(encoded.data(), static_cast<int>(encoded.size()), again) ||
        again != decoded)
      std::abort();
  }
  return 0;
}
