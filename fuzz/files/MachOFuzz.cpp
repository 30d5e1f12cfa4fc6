// Arbitrary bytes as a library file whose bundle version is read: every offset and size in it
// is untrusted.
#include <cstddef>
#include <cstdint>

#include "utils/FileUtilsInternal.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  auto const version = ondrel::internal::MachOBundleVersion(data, size);
  if (version && version->size() > size)
    __builtin_trap();  // a version comes from the file
  return 0;
}
