// NFC of arbitrary bytes: refusals leave the output alone, and NFC is idempotent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "utils/StringUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string out = "unchanged";
  if (!StringUtils::UTF8ToNFCNative(input, out, nullptr)) {
    if (out != "unchanged")
      std::abort();
    return 0;
  }
  std::string twice;
  if (!StringUtils::UTF8ToNFCNative(out, twice, nullptr) || twice != out)
    std::abort();
  return 0;
}
