// gzip decompression of arbitrary bytes must end (true or false) without faults, and a limit on
// the output must cut exactly there: a member that fits gives what the unlimited form gives, a
// larger one gives false with the first `limit` bytes. The seed corpus holds a member of 8 MiB
// of zeros (deflate's highest ratio, about 1030:1), so mutations stay at a bomb's ratio.
#include <cstddef>
#include <cstdint>
#include <string>

#include "utils/StringUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string compressed(reinterpret_cast<const char*>(data), size);
  std::string full;
  const bool accepted = StringUtils::GunzipString(compressed, full);
  if (size == 0) {
    return 0;
  }
  // The last byte picks the limit: the whole output, one byte less, half of it, or none.
  std::size_t limit = full.size();
  switch (data[size - 1] % 4) {
    case 1:
      limit = full.empty() ? 0 : full.size() - 1;
      break;
    case 2:
      limit = full.size() / 2;
      break;
    case 3:
      limit = 0;
      break;
    default:
      break;
  }
  std::string cut;
  const bool acceptedWithin = StringUtils::GunzipString(compressed, cut, limit);
  if (limit >= full.size()) {
    if (acceptedWithin != accepted || cut != full) {
      __builtin_trap();
    }
  } else if (acceptedWithin || cut != full.substr(0, limit)) {
    __builtin_trap();
  }
  return 0;
}
