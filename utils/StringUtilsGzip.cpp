// gzip decompression through zlib (window bits 31: a gzip wrapper is required and checked).
//
// The output buffer's capacity starts at the size the member's trailer announces, capped at the
// most that deflate can produce from this much input, at the caller's limit, and at least at the
// input's size; beyond that it doubles (never past the limit), so output of any size is produced
// in linear time. Once the limit is reached, inflate is offered one scratch byte at a time: the
// member may still end there (its last block and trailer produce no output), and any byte that
// does come out means the output is larger than allowed.
//
// Every allocation is inside a try block: a string that cannot grow (memory, or its max_size())
// ends the decoding as a failure with what was decoded so far.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <stdexcept>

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

// An inflate stream that is ended however the decoding leaves.
class Inflater {
 public:
  Inflater() { mReady = inflateInit2(&mStream, 15 + 16) == Z_OK; }
  ~Inflater() { end(); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ready() const { return mReady; }
  z_stream& stream() { return mStream; }
  // True when the stream's state was sound to the end.
  bool end() {
    if (!mReady) {
      return false;
    }
    mReady = false;
    return inflateEnd(&mStream) == Z_OK;
  }

 private:
  z_stream mStream{};
  bool mReady = false;
};

// Makes room for the next output step, at most up to `limit` bytes in all. The capacity doubles
// when it is used up, without passing the limit (a new string of exactly that capacity: reserve()
// on the full one could round it up to twice the old capacity).
void Grow(std::string& buffer, std::size_t limit) {
  if (buffer.size() == buffer.capacity()) {
    const std::size_t doubled = buffer.capacity() > limit / 2 ? limit : buffer.capacity() * 2;
    std::string larger;
    larger.reserve(std::max(doubled, std::min(limit, buffer.size() + kStep)));
    larger.assign(buffer);
    buffer.swap(larger);
  }
  const std::size_t room = std::min(buffer.capacity(), limit) - buffer.size();
  // Within the capacity this only zero-fills the step.
  buffer.resize(buffer.size() + std::min(kStep, room));
}

bool Inflate(const std::string& compressed, std::string& out, std::size_t limit) {
  Inflater inflater;
  if (!inflater.ready()) {
    return false;
  }
  z_stream& stream = inflater.stream();
  // The capacity is reserved at once; the size (which the string zero-fills) advances one
  // cache-sized step at a time, each step being filled by inflate while it is still cached.
  std::string buffer;
  try {
    buffer.reserve(std::min(FirstBufferSize(compressed) + 64, limit));
  } catch (const std::exception&) {
    // An announced size that memory cannot hold (true or not): grow as the output comes.
  }
  std::size_t produced = 0;
  std::size_t consumed = 0;
  bool tooLarge = false;
  int status = Z_OK;
  try {
    while (status == Z_OK) {
      if (produced == buffer.size() && produced < limit) {
        Grow(buffer, limit);
      }
      unsigned char scratch = 0;
      const bool atLimit = produced == buffer.size();
      std::size_t inputChunk = std::min(compressed.size() - consumed, kMaxChunk);
      std::size_t outputChunk = atLimit ? 1 : std::min(buffer.size() - produced, kMaxChunk);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + consumed));
      stream.avail_in = static_cast<uInt>(inputChunk);
      stream.next_out = atLimit ? &scratch : reinterpret_cast<Bytef*>(buffer.data() + produced);
      stream.avail_out = static_cast<uInt>(outputChunk);
      status = inflate(&stream, Z_SYNC_FLUSH);
      consumed += inputChunk - stream.avail_in;
      if (atLimit) {
        if (stream.avail_out == 0) {
          tooLarge = true;
          break;
        }
      } else {
        produced += outputChunk - stream.avail_out;
      }
    }
  } catch (const std::exception&) {
    // The buffer could not grow (std::bad_alloc, or std::length_error past max_size()).
    status = Z_MEM_ERROR;
  }
  const bool ended = inflater.end();
  buffer.resize(produced);
  out.swap(buffer);
  return ended && status == Z_STREAM_END && !tooLarge;
}

}  // namespace

bool StringUtils::GunzipString(const std::string& compressed, std::string& out) {
  return GunzipString(compressed, out, out.max_size());
}

bool StringUtils::GunzipString(const std::string& compressed, std::string& out,
                               std::size_t maxOutputSize) {
  if (&compressed == &out) {
    // Decompressing a string into itself: clearing `out` would lose the input.
    try {
      // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the input outlives `out`.
      const std::string input(compressed);
      return GunzipString(input, out, maxOutputSize);
    } catch (const std::exception&) {
      return false;
    }
  }
  out.clear();
  if (compressed.empty()) {
    return true;
  }
  return Inflate(compressed, out, std::min(maxOutputSize, out.max_size()));
}
