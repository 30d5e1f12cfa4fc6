// Two passes: the first adds up the result's size (and stops at the bound), the second writes
// it into a buffer of exactly that size.
#include "notification/MessagePlaceholders.h"

#include <cstring>
#include <string_view>

namespace ondrel::internal {

namespace {

// The number of digits at `text[at]` that name a value (0: none) and that value's index.
std::size_t NamedValue(std::string_view text, std::size_t at, std::size_t count,
                       std::size_t& index) {
  std::size_t used = 0;
  std::size_t position = 0;
  if (at >= text.size() || text[at] < '1' || text[at] > '9')
    return 0;
  for (std::size_t i = at; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    position = position * 10 + static_cast<std::size_t>(text[i] - '0');
    if (position > count)
      break;
    used = i - at + 1;
    index = position - 1;
  }
  return used;
}

// Calls copy(from, length) for every piece of message text and value(index) for every
// placeholder, in order.
template <typename Copy, typename Value>
void Pieces(std::string_view text, std::size_t count, Copy&& copy, Value&& value) {
  std::size_t done = 0;
  std::size_t search = 0;
  while (search < text.size()) {
    void const* hit = std::memchr(text.data() + search, '%', text.size() - search);
    if (hit == nullptr)
      break;
    std::size_t const percent =
        static_cast<std::size_t>(static_cast<char const*>(hit) - text.data());
    std::size_t index = 0;
    std::size_t const digits = NamedValue(text, percent + 1, count, index);
    if (digits == 0) {
      search = percent + 1;
      continue;
    }
    copy(done, percent - done);
    value(index);
    done = percent + 1 + digits;
    search = done;
  }
  copy(done, text.size() - done);
}

}  // namespace

bool MessagePlaceholders::Fill(std::string& message, std::vector<std::string> const& values,
                               std::size_t maxBytes) {
  if (values.empty())
    return true;
  if (message.find('%') == std::string::npos)
    return message.size() <= maxBytes;
  std::string_view const text(message);
  std::size_t size = 0;
  bool tooLarge = false;
  auto const add = [&](std::size_t length) {
    size += length;
    tooLarge = tooLarge || size > maxBytes;
  };
  Pieces(
      text, values.size(), [&](std::size_t, std::size_t length) { add(length); },
      [&](std::size_t index) { add(values[index].size()); });
  if (tooLarge)
    return false;
  std::string filled;
  filled.reserve(size);
  Pieces(
      text, values.size(),
      [&](std::size_t from, std::size_t length) { filled.append(text.data() + from, length); },
      [&](std::size_t index) { filled.append(values[index]); });
  message = std::move(filled);
  return true;
}

}  // namespace ondrel::internal
