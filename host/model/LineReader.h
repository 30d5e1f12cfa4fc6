// LineReader — splits a byte stream into lines for the host's session: fed the bytes as they
// arrive, it hands over each complete line once, without its line feed (and without a carriage
// return before it). Each byte is looked at once, however the stream is cut into pieces.
//
// A line may hold at most maxLineBytes bytes before its line feed. The bytes of a longer line
// are dropped as they arrive (memory stays within the limit) and the line is handed over as
// too long, with its length, when its line feed or the end of input comes. A plain value; one
// thread at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace ondrel::host {

class LineReader {
 public:
  static constexpr size_t kMaxLineBytes = size_t{4} << 20;

  struct Line {
    std::string_view text;  // empty for a line that was too long
    bool tooLong = false;
    size_t length = 0;  // bytes before the line feed, also for a line that was too long
  };
  // Valid only during the call; the reader must not be fed from inside it.
  using Handler = std::function<void(Line const&)>;

  explicit LineReader(size_t maxLineBytes = kMaxLineBytes) : mMax(maxLineBytes) {}

  // Hands every line that `bytes` completes to onLine, in order.
  void feed(std::string_view bytes, Handler const& onLine);
  // End of input: hands over an unfinished last line, if there is one.
  void finish(Handler const& onLine);

 private:
  void emit(std::string_view text, Handler const& onLine);

  size_t mMax;
  std::string mPending;  // the unfinished line while it is within the limit
  size_t mLength = 0;    // bytes of the unfinished line so far
};

}  // namespace ondrel::host
