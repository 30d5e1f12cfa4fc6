// Search and replace, trimming, case mapping, splitting, joining and quoting.
//
// Every operation builds its result in one pass over the input, so large texts with many
// matches or delimiters stay linear.
#include <algorithm>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "utils/StringUtils.h"

namespace {

// Calls onMatch(position) for every occurrence of the pattern, left to right, without overlaps.
// With SSE2, sixteen candidate positions at a time are tested against the pattern's first and
// last byte; only positions passing both are compared in full.
template <typename OnMatch>
void ForEachMatch(const char* s, std::size_t n, const char* p, std::size_t m, OnMatch onMatch) {
  if (m == 0 || m > n) {
    return;
  }
  std::size_t next = 0;  // first position a match may start at
  std::size_t i = 0;
#ifdef __SSE2__
  const __m128i first = _mm_set1_epi8(p[0]);
  const __m128i last = _mm_set1_epi8(p[m - 1]);
  for (; i + m - 1 + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + m - 1));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    while (mask != 0) {
      const std::size_t position = i + static_cast<std::size_t>(__builtin_ctz(mask));
      mask &= mask - 1;
      if (position >= next && (m <= 2 || std::memcmp(s + position + 1, p + 1, m - 2) == 0)) {
        onMatch(position);
        next = position + m;
      }
    }
  }
#endif
  i = std::max(i, next);
  while (i + m <= n) {
    const void* hit = std::memchr(s + i, static_cast<unsigned char>(p[0]), n - m + 1 - i);
    if (hit == nullptr) {
      break;
    }
    const std::size_t position = static_cast<std::size_t>(static_cast<const char*>(hit) - s);
    if (std::memcmp(s + position, p, m) == 0) {
      onMatch(position);
      i = position + m;
    } else {
      i = position + 1;
    }
  }
}

// The result's capacity is reserved up front, but its size (which the string fills with zeros)
// advances in steps of this many bytes, so that each step is zeroed while it is in the cache and
// overwritten at once, instead of the whole result crossing the memory bus twice.
constexpr std::size_t kStep = std::size_t{1} << 16;

// Makes room for `need` more bytes after `out` (plus the spare bytes) and moves `out` and
// `limit` along. Beyond the reserved capacity the string grows geometrically.
void GrowResult(std::string& result, char*& out, char*& limit, std::size_t need,
                std::size_t spare) {
  const std::size_t used = static_cast<std::size_t>(out - result.data());
  result.resize(used + need + spare + kStep);
  out = result.data() + used;
  limit = result.data() + result.size() - spare;
}

// Searching the original text after each match is the same as searching the edited text after
// the inserted part: the rest of the edited text is the rest of the original. So the result is
// built in one pass over the original, written through a pointer into a buffer with spare room
// at its end, so that short pieces move as single 16-byte blocks. Its capacity comes from the
// match density of a sample at the start and grows geometrically when that was too little. The
// state is kept in plain locals (never captured) so that it stays in registers across the stores.
template <bool ShortTo>
void ReplaceFrom(const std::string& text, const std::string& from, const std::string& to,
                 std::size_t first, std::string& result) {
  constexpr std::size_t kSpare = 64;
  const char* const s = text.data();
  const std::size_t n = text.size();
  const char* const p = from.data();
  const std::size_t m = from.size();
  const std::size_t t = to.size();
  alignas(16) char padded[16] = {};
  if (ShortTo)
    std::memcpy(padded, to.data(), t);
  const char* const toData = to.data();
  char* out = result.data();
  char* limit = out + result.size() - kSpare;
  std::size_t done = 0;

  // Copies the text since the last match and the replacement; `fast` when both pieces are
  // known to leave 16 readable bytes and the buffer to have room for them.
  auto emit = [](char*& o, const char* piece, std::size_t length, const char* padded16,
                 const char* toData, std::size_t t, bool fast) {
    if (fast && length <= 16) {
      std::memcpy(o, piece, 16);
    } else {
      std::memcpy(o, piece, length);
    }
    o += length;
    if (ShortTo) {
      std::memcpy(o, padded16, 16);
    } else {
      std::memcpy(o, toData, t);
    }
    o += t;
  };

  std::size_t i = first;
#ifdef __SSE2__
  const __m128i firstByte = _mm_set1_epi8(p[0]);
  const __m128i lastByte = _mm_set1_epi8(p[m - 1]);
  // A block of 16 positions emits the text since the last match up to its end and at most one
  // replacement per position.
  const std::size_t blockNeed = 16 * t + 16;
  // Inside this loop every piece starts below i + 16 and has 16 readable bytes after it.
  for (i = first; i + m + 32 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + m - 1));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(a, firstByte), _mm_cmpeq_epi8(b, lastByte))));
    if (mask == 0)
      continue;
    const std::size_t pending = i + 16 > done ? i + 16 - done : 0;
    if (static_cast<std::size_t>(limit - out) < pending + blockNeed) {
      GrowResult(result, out, limit, pending + blockNeed, kSpare);
    }
    do {
      const std::size_t position = i + static_cast<std::size_t>(__builtin_ctz(mask));
      mask &= mask - 1;
      if (position >= done && (m <= 2 || std::memcmp(s + position + 1, p + 1, m - 2) == 0)) {
        emit(out, s + done, position - done, padded, toData, t, true);
        done = position + m;
      }
    } while (mask != 0);
  }
#endif
  i = std::max(i, done);
  while (i + m <= n) {
    const void* hit = std::memchr(s + i, static_cast<unsigned char>(p[0]), n - m + 1 - i);
    if (hit == nullptr)
      break;
    const std::size_t position = static_cast<std::size_t>(static_cast<const char*>(hit) - s);
    if (std::memcmp(s + position, p, m) == 0) {
      if (static_cast<std::size_t>(limit - out) < position - done + t) {
        GrowResult(result, out, limit, position - done + t, kSpare);
      }
      emit(out, s + done, position - done, padded, toData, t, false);
      done = position + m;
      i = done;
    } else {
      i = position + 1;
    }
  }
  const std::size_t rest = n - done;
  if (static_cast<std::size_t>(limit - out) < rest) {
    GrowResult(result, out, limit, rest, kSpare);
  }
  std::memcpy(out, s + done, rest);
  out += rest;
  result.resize(static_cast<std::size_t>(out - result.data()));
}

bool ReplaceInto(const std::string& text, const std::string& from, const std::string& to,
                 std::string& result) {
  const std::size_t first = text.find(from);
  if (from.empty() || first == std::string::npos) {
    return false;
  }
  const std::size_t m = from.size();
  const std::size_t t = to.size();
  // Matches in a sample from the first one on, scaled to the rest of the text.
  std::size_t size = text.size();
  if (t > m) {
    const std::size_t sampleEnd = std::min(text.size(), first + (std::size_t{1} << 14));
    std::size_t sampled = 0;
    ForEachMatch(text.data() + first, sampleEnd - first, from.data(), m,
                 [&sampled](std::size_t) { ++sampled; });
    const double scale =
        static_cast<double>(text.size() - first) / static_cast<double>(sampleEnd - first);
    std::size_t expected = static_cast<std::size_t>(static_cast<double>(sampled) * scale * 1.03125);
    expected = std::min(expected + 16, text.size() / m);
    size += expected * (t - m);
  }
  result.reserve(size + 64 + 16 * t + kStep);
  result.resize(std::min(result.capacity(), kStep + 64 + 16 * t));
  if (t <= 16) {
    ReplaceFrom<true>(text, from, to, first, result);
  } else {
    ReplaceFrom<false>(text, from, to, first, result);
  }
  return true;
}

}  // namespace

void StringUtils::Replace(std::string& text, const std::string& from, const std::string& to) {
  std::string result;
  if (ReplaceInto(text, from, to, result)) {
    text.swap(result);
  }
}

template <>
std::string StringUtils::StringFindAndReplace<char>(const std::string& text,
                                                    const std::string& from,
                                                    const std::string& to) {
  std::string result;
  if (!ReplaceInto(text, from, to, result)) {
    return text;
  }
  return result;
}

std::string StringUtils::StringFindAndReplace(const std::string& text, const std::string& from,
                                              const std::string& to) {
  return StringFindAndReplace<char>(text, from, to);
}

std::string StringUtils::Trim(const std::string& text, const std::string& characters) {
  if (characters.empty()) {
    return text;
  }
  std::string::size_type first = text.find_first_not_of(characters);
  if (first == std::string::npos) {
    return std::string();
  }
  std::string::size_type last = text.find_last_not_of(characters);
  return text.substr(first, last - first + 1);
}

std::string StringUtils::ToLower(const std::string& text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

std::string StringUtils::ToUpper(const std::string& text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

int StringUtils::SplitStrings(std::vector<std::string>& parts, const std::string& text,
                              const std::string& delimiter) {
  parts.clear();
  if (text.empty()) {
    return 0;
  }
  if (delimiter.empty()) {
    parts.push_back(text);
    return 1;
  }
  std::string::size_type start = 0;
  for (std::string::size_type found = text.find(delimiter); found != std::string::npos;
       found = text.find(delimiter, start)) {
    parts.emplace_back(text, start, found - start);
    start = found + delimiter.size();
  }
  parts.emplace_back(text, start, std::string::npos);
  return static_cast<int>(parts.size());
}

int StringUtils::SplitStrings(std::vector<std::string>& parts, const std::string& text,
                              const std::vector<std::string>& delimiters) {
  // The last element is always a suffix of `text` (from `tail`) or a prefix of such a suffix,
  // so each delimiter's first occurrence in it is the delimiter's next occurrence in `text` at
  // or after `tail`. Remembering those positions, and storing an element only once it can no
  // longer change, keeps the split linear in the text per delimiter.
  const std::string source(text);  // `text` may be an element of `parts`
  const std::size_t before = parts.size();
  const std::string_view all(source);
  std::vector<std::string_view::size_type> next(delimiters.size(), 0);
  std::vector<bool> searched(delimiters.size(), false);
  std::string_view::size_type tail = 0;
  std::string_view last = all;
  bool appended = true;
  while (appended) {
    appended = false;
    for (std::size_t i = 0; i < delimiters.size(); ++i) {
      const std::string& delimiter = delimiters[i];
      if (delimiter.empty()) {
        continue;
      }
      if (!searched[i] || (next[i] != std::string_view::npos && next[i] < tail)) {
        next[i] = all.find(delimiter, tail);
        searched[i] = true;
      }
      if (next[i] == std::string_view::npos) {
        continue;
      }
      const std::string_view::size_type after = next[i] + delimiter.size();
      last = all.substr(tail, next[i] - tail);
      if (after < all.size()) {
        parts.emplace_back(last);
        tail = after;
        last = all.substr(after);
        appended = true;
        break;
      }
    }
  }
  parts.emplace_back(last);
  return static_cast<int>(parts.size() - before);
}

std::string StringUtils::CombineStrings(const std::vector<std::string>& parts,
                                        const std::string& separator) {
  std::string result;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0)
      result += separator;
    result += parts[i];
  }
  return result;
}

std::string& StringUtils::AppendQuotedString(std::string& list, const std::string& value) {
  if (!list.empty()) {
    list += ',';
  }
  list += '\'';
  for (char c : value) {
    if (c == '\'')
      list += '\'';
    list += c;
  }
  list += '\'';
  return list;
}
