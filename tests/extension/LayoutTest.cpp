// The boundary records must match the host's layout byte for byte.
#include <gtest/gtest.h>

#include <cstddef>

#include "extension/HostInterface.h"

namespace {

// Pairs a member's real offset with the one expected where pointers have 4 bytes. The name is used
// in failure messages.
struct Field {
  char const* name;
  size_t offset;
  size_t ilp32;
};

// The table lists one set of offsets, and the 64-bit ones are derived from it. A new or moved
// member of MessageStruct needs its row here and, from the flag bytes on, a matching step in the
// formula.
TEST(BoundaryLayout, MessageStructOffsets) {
  // On ILP32 these are the documented offsets; on LP64 the natural-alignment equivalents.
  constexpr bool kIlp32 = sizeof(void*) == 4;
  size_t const p = sizeof(void*);
  Field const fields[] = {
      {"structVersion", offsetof(MessageStruct, structVersion), 0},
      {"targetType", offsetof(MessageStruct, targetType), 4},
      {"targetID", offsetof(MessageStruct, targetID), 8},
      {"targetVersion", offsetof(MessageStruct, targetVersion), 12},
      {"targetInstanceID", offsetof(MessageStruct, targetInstanceID), 16},
      {"sourceID", offsetof(MessageStruct, sourceID), 20},
      {"sourceVersion", offsetof(MessageStruct, sourceVersion), 24},
      {"sourceInstanceID", offsetof(MessageStruct, sourceInstanceID), 28},
      {"message", offsetof(MessageStruct, message), 32},
      {"xmlData", offsetof(MessageStruct, xmlData), 36},
      {"isAsync", offsetof(MessageStruct, isAsync), 40},
      {"enableLog", offsetof(MessageStruct, enableLog), 41},
      {"mainThread", offsetof(MessageStruct, mainThread), 42},
      {"requestID", offsetof(MessageStruct, requestID), 44},
      {"isMsgExternal", offsetof(MessageStruct, isMsgExternal), 48},
  };
  // Below 40 the 4-byte offset is a slot number times 4. With p = 8, message at 32 is slot 8 and
  // lands at 64. The flags start after ten slots, so enableLog moves from 41 to 80 + 1 = 81.
  // requestID goes to 88 and isMsgExternal to 96.
  for (auto const& f : fields) {
    if (kIlp32) {
      EXPECT_EQ(f.offset, f.ilp32) << f.name;
    } else {
      // Pointers are 8-aligned after the leading 32-bit version; the flag bytes follow xmlData.
      size_t const expected = f.ilp32 < 40    ? (f.ilp32 == 0 ? 0 : p * (f.ilp32 / 4))
                              : f.ilp32 < 44  ? p * 10 + (f.ilp32 - 40)
                              : f.ilp32 == 44 ? p * 11
                                              : p * 12;
      EXPECT_EQ(f.offset, expected) << f.name;
    }
  }
  // The last member is a single byte, and the record is padded up to the pointer alignment: 48 + 4
  // = 52 or, with 8-byte pointers, 96 + 8 = 104.
  EXPECT_EQ(sizeof(MessageStruct), kIlp32 ? 52u : 13 * p);
}

// The record is five pointer-sized slots. The header takes a whole one because the pointer behind
// it must be aligned, so with 8-byte pointers the offsets are 0, 8, 16, 24 and 32, and the size is
// 40.
TEST(BoundaryLayout, InitializationStructure) {
  size_t const p = sizeof(void*);
  EXPECT_EQ(offsetof(InitializationStructure, header), 0u);
  EXPECT_EQ(offsetof(InitializationStructure, sendMessageFnPtr), p);
  EXPECT_EQ(offsetof(InitializationStructure, logMessageFnPtr), 2 * p);
  EXPECT_EQ(offsetof(InitializationStructure, hostEntry3), 3 * p);
  EXPECT_EQ(offsetof(InitializationStructure, hostEntry4), 4 * p);
  EXPECT_EQ(sizeof(InitializationStructure), 5 * p);
}

}  // namespace
