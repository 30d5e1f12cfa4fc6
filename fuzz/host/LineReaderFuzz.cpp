// Feeds arbitrary bytes to the session's line reader in pieces and checks what it hands over
// against the stream split whole: the same lines in the same order, a line over the limit
// reported too long with its length, nothing longer than the limit ever handed over.
// Input: a byte for the line limit, a byte for the piece size, then the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/model/LineReader.h"

namespace {

struct Seen {
  std::string text;
  bool tooLong;
  size_t length;
  bool operator==(Seen const&) const = default;
};

std::vector<Seen> Expected(std::string_view stream, size_t max) {
  std::vector<Seen> out;
  while (!stream.empty()) {
    size_t const feed = stream.find('\n');
    std::string_view line = stream.substr(0, feed);
    bool const tooLong = line.size() > max;
    size_t const length = line.size();
    if (!tooLong && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    out.push_back({tooLong ? std::string() : std::string(line), tooLong, length});
    if (feed == std::string_view::npos)
      break;
    stream.remove_prefix(feed + 1);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  if (size < 2)
    return 0;
  size_t const max = 1 + data[0] % 64;
  size_t const piece = 1 + data[1] % 32;
  std::string_view const stream(reinterpret_cast<char const*>(data) + 2, size - 2);
  ondrel::host::LineReader reader(max);
  std::vector<Seen> seen;
  auto const collect = [&](ondrel::host::LineReader::Line const& line) {
    if (line.text.size() > max)
      std::abort();
    seen.push_back({std::string(line.text), line.tooLong, line.length});
  };
  for (size_t at = 0; at < stream.size(); at += piece)
    reader.feed(stream.substr(at, piece), collect);
  reader.finish(collect);
  if (seen != Expected(stream, max))
    std::abort();
  return 0;
}
