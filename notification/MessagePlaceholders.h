// MessagePlaceholders — fills the placeholders of a notification message with its values.
//
// One pass over the message: each "%" followed by digits takes the value named by the longest
// prefix of those digits that is the position of an existing value (1 to the number of
// values, in decimal without leading zeros), and the rest of the digits stay as text. So with
// nine values "%10" is the first value followed by "0", and with ten it is the tenth value.
// A "%" that names no value stays as it is ("%%1" is "%" and then the first value); values go
// in as they are, never searched again. Time and memory are linear in the message and result.
//
// Stateless; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ondrel::internal {

class MessagePlaceholders {
 public:
  // A filled message larger than this is refused: a value put into every placeholder of a
  // long message can multiply its size.
  static constexpr std::size_t kMaxFilledBytes = 8u * 1024u * 1024u;

  // Replaces `message` by its filled form. False, with `message` unchanged, when there are
  // values and the result would be larger than `maxBytes`; without values nothing is filled.
  [[nodiscard]] static bool Fill(std::string& message, std::vector<std::string> const& values,
                                 std::size_t maxBytes = kMaxFilledBytes);
};

}  // namespace ondrel::internal
