// A complete line that lies inside one piece is handed over straight from the piece; only the
// start of an unfinished line is copied, into mPending.
#include "host/model/LineReader.h"

#include <cstring>

namespace ondrel::host {

void LineReader::emit(std::string_view text, Handler const& onLine) {
  Line line;
  line.length = mLength;
  line.tooLong = mLength > mMax;
  if (!line.tooLong) {
    if (!text.empty() && text.back() == '\r')
      text.remove_suffix(1);
    line.text = text;
  }
  onLine(line);
  mPending.clear();
  mLength = 0;
}

void LineReader::feed(std::string_view bytes, Handler const& onLine) {
  while (!bytes.empty()) {
    auto const* feed = static_cast<char const*>(std::memchr(bytes.data(), '\n', bytes.size()));
    size_t const part = feed == nullptr ? bytes.size() : static_cast<size_t>(feed - bytes.data());
    std::string_view const piece = bytes.substr(0, part);
    mLength += part;
    if (mLength > mMax) {
      mPending.clear();
      mPending.shrink_to_fit();
    } else if (feed == nullptr || !mPending.empty()) {
      mPending.append(piece);
    }
    if (feed == nullptr)
      return;
    emit(mPending.empty() ? piece : std::string_view(mPending), onLine);
    bytes.remove_prefix(part + 1);
  }
}

void LineReader::finish(Handler const& onLine) {
  if (mLength > 0)
    emit(mPending, onLine);
}

}  // namespace ondrel::host
