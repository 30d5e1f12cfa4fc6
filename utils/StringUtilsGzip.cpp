// gzip decompression through zlib (window bits 31: a gzip wrapper is required and checked).
//
// The output buffer's capacity starts at the size the member's trailer announces, capped at the
// most that deflate can produce from this much input, and at least at the input's size; beyond
// that it doubles, so output of any size is produced in linear time.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "utils/StringUtils.h"

namespace {

// deflate never expands more than about 1032:1.
constexpr std::size_t kMaxRatio = 1032;
// Output is offered to inflate in steps of this size.
constexpr std::size_t kStep = std::size_t{1} << 18;
// zlib counts in 32-bit units; larger buffers are offered in pieces.
constexpr std::size_t kMaxChunk = UINT_MAX;

std::size_t FirstBufferSize(const std::string& compressed) {
  std::size_t size = compressed.size();
  if (compressed.size() >= 18) {
    const auto* tail =
        reinterpret_cast<const unsigned char*>(compressed.data()) + compressed.size() - 4;
    std::uint32_t announced =
        static_cast<std::uint32_t>(tail[0]) | static_cast<std::uint32_t>(tail[1]) << 8 |
        static_cast<std::uint32_t>(tail[2]) << 16 | static_cast<std::uint32_t>(tail[3]) << 24;
    std::size_t limit =
        compressed.size() > SIZE_MAX / kMaxRatio ? SIZE_MAX : compressed.size() * kMaxRatio;
    size = std::max<std::size_t>(size, std::min<std::size_t>(announced, limit));
  }
  return std::max<std::size_t>(size, 64);
}

}  // namespace

bool StringUtils::GunzipString(const std::string& compressed, std::string& out) {
  if (&compressed == &out) {
    // Decompressing a string into itself: clearing `out` would lose the input.
    const std::string input(compressed);
    return GunzipString(input, out);
  }
  out.clear();
  if (compressed.empty()) {
    return true;
  }
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) {
    return false;
  }
  // The capacity is reserved at once; the size (which the string zero-fills) advances one
  // cache-sized step at a time, each step being filled by inflate while it is still cached.
  std::string buffer;
  buffer.reserve(FirstBufferSize(compressed) + 64);
  std::size_t produced = 0;
  std::size_t consumed = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    if (produced == buffer.size()) {
      // Within the capacity this only zero-fills the step; beyond it the string doubles.
      const std::size_t room = buffer.capacity() - buffer.size();
      buffer.resize(buffer.size() + (room > 0 ? std::min(kStep, room) : kStep));
    }
    std::size_t inputChunk = std::min(compressed.size() - consumed, kMaxChunk);
    std::size_t outputChunk = std::min(buffer.size() - produced, kMaxChunk);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + consumed));
    stream.avail_in = static_cast<uInt>(inputChunk);
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data() + produced);
    stream.avail_out = static_cast<uInt>(outputChunk);
    status = inflate(&stream, Z_SYNC_FLUSH);
    consumed += inputChunk - stream.avail_in;
    produced += outputChunk - stream.avail_out;
  }
  const bool ended = inflateEnd(&stream) == Z_OK;
  buffer.resize(produced);
  out.swap(buffer);
  return ended && status == Z_STREAM_END;
}
