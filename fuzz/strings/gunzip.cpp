// gzip decompression of arbitrary bytes must end (true or false) without faults.
#include <cstddef>
#include <cstdint>
#include <string>

#include "utils/StringUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string compressed(reinterpret_cast<const char*>(data), size);
  std::string out;
  StringUtils::GunzipString(compressed, out);
  return 0;
}
