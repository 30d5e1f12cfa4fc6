// Arbitrary bytes as a property list whose top dictionary is asked for a string: XML or binary,
// every offset, reference and nesting level in it is untrusted.
#include <cstddef>
#include <cstdint>

#include "utils/FileUtilsInternal.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  ondrel::internal::BinaryPlistIsBounded(data, size);
  auto const value = ondrel::internal::PlistDictionaryString(reinterpret_cast<const char*>(data),
                                                             size, "CFBundleVersion");
  if (value && value->size() > size)
    __builtin_trap();  // a value comes from the list
  return 0;
}
