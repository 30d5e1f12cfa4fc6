// Search and replace, trimming, case mapping, splitting, joining and quoting.
//
// Every operation builds its result in one pass over the input, so large texts with many
// matches or delimiters stay linear.
#include <algorithm>
#include <cstdint>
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
// advances in steps of at most this many bytes, so that each step is zeroed while it is in the
// cache and overwritten at once, instead of the whole result crossing the memory bus twice.
// A step is never larger than what is already written, so a short result zeroes only about
// its own size.
constexpr std::size_t kStep = std::size_t{1} << 16;

// Makes room for `need` more bytes after `out` (plus the spare bytes) and moves `out` and
// `limit` along. Beyond the reserved capacity the string grows geometrically.
void GrowResult(std::string& result, char*& out, char*& limit, std::size_t need,
                std::size_t spare) {
  const std::size_t used = static_cast<std::size_t>(out - result.data());
  result.resize(used + need + spare + std::min(kStep, used + need));
  out = result.data() + used;
  limit = result.data() + result.size() - spare;
}

// Copies `length` bytes as 16-byte blocks: up to 15 bytes beyond the end of both ranges are
// read and written, which the callers make sure is allowed. Unlike a memcpy call it keeps the
// search loop free of calls, so its vector constants stay in registers.
inline void CopyBlocks(char* destination, const char* source, std::size_t length) {
  for (std::size_t k = 0; k < length; k += 16) {
    std::memcpy(destination + k, source + k, 16);
  }
}

inline bool SameBytes(const char* a, const char* b, std::size_t length) {
  for (std::size_t k = 0; k < length; ++k) {
    if (a[k] != b[k])
      return false;
  }
  return true;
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
  // The replacement with 16 readable bytes after its end.
  std::string padded(to);
  padded.append(16, '\0');
  const char* const toData = padded.data();
  char* out = result.data();
  char* limit = out + result.size() - kSpare;
  std::size_t done = 0;

  std::size_t i = first;
#ifdef __SSE2__
  const __m128i firstByte = _mm_set1_epi8(p[0]);
  const __m128i lastByte = _mm_set1_epi8(p[m - 1]);
  const __m128i toBlock = _mm_loadu_si128(reinterpret_cast<const __m128i*>(toData));
  // Patterns of up to 16 bytes are compared in one step against this block.
  alignas(16) char fromBytes[16] = {};
  std::memcpy(fromBytes, p, std::min<std::size_t>(m, 16));
  const __m128i fromBlock = _mm_load_si128(reinterpret_cast<const __m128i*>(fromBytes));
  const unsigned fromMask = m >= 16 ? 0xFFFFu : (1u << m) - 1;
  // Room is checked once per run of 64 blocks: the text up to the run's end and one
  // replacement per position, plus what block copies write past their end (the spare bytes).
  // Long replacements are checked per match instead, so the bound stays small.
  constexpr std::size_t kRun = 64 * 16;
  // Inside this loop every piece ends before i + 16 + m, so block copies of it, and the
  // 16-byte comparison at a candidate, read at most 15 bytes further, still inside the text.
  while (i + m + 32 <= n) {
    const std::size_t runEnd = std::min(i + kRun, n - m - 31);
    // A run tests its blocks' positions, at most 15 past its end.
    const std::size_t runNeed = (ShortTo ? (runEnd - i + 16) * t : 0) + m + 32;
    // Blocks may reach 15 positions past the run's end.
    const std::size_t pending = runEnd + 16 > done ? runEnd + 16 - done : 0;
    if (static_cast<std::size_t>(limit - out) < pending + runNeed) {
      GrowResult(result, out, limit, pending + runNeed, kSpare);
    }
    for (; i < runEnd; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + m - 1));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_and_si128(_mm_cmpeq_epi8(a, firstByte), _mm_cmpeq_epi8(b, lastByte))));
      while (mask != 0) {
        const std::size_t position = i + static_cast<std::size_t>(__builtin_ctz(mask));
        mask &= mask - 1;
        // The first and last byte are known to match; two-byte patterns are complete.
        if (position >= done &&
            (m <= 2 ||
             ((static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + position)), fromBlock))) &
               fromMask) == fromMask &&
              (m <= 16 || SameBytes(s + position + 16, p + 16, m - 16))))) {
          const std::size_t length = position - done;
          if (length <= 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + done)));
          } else {
            CopyBlocks(out, s + done, length);
          }
          out += length;
          if (ShortTo) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), toBlock);
          } else {
            const std::size_t rest = runEnd + 16 > position ? runEnd + 16 - position : 0;
            if (static_cast<std::size_t>(limit - out) < t + rest + runNeed) {
              GrowResult(result, out, limit, t + rest + runNeed, kSpare);
            }
            CopyBlocks(out, toData, t);
          }
          out += t;
          done = position + m;
        }
      }
    }
  }
#endif
  i = std::max(i, done);
  while (i + m <= n) {
    const void* hit = std::memchr(s + i, static_cast<unsigned char>(p[0]), n - m + 1 - i);
    if (hit == nullptr) {
      break;
    }
    const std::size_t position = static_cast<std::size_t>(static_cast<const char*>(hit) - s);
    if (std::memcmp(s + position, p, m) == 0) {
      const std::size_t length = position - done;
      if (static_cast<std::size_t>(limit - out) < length + t) {
        GrowResult(result, out, limit, length + t, kSpare);
      }
      std::memcpy(out, s + done, length);
      out += length;
      std::memcpy(out, toData, t);
      out += t;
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
    // A sample of the whole text is exact; otherwise allow a little more than it suggests.
    std::size_t expected = sampled;
    if (sampleEnd < text.size()) {
      expected = static_cast<std::size_t>(static_cast<double>(sampled) * scale * 1.03125) + 1;
    }
    expected = std::min(expected, text.size() / m);
    size += expected * (t - m);
  }
  // Room for one run of block copies (see ReplaceFrom) beyond the expected size.
  const std::size_t slack =
      128 + (t <= 16 ? std::min<std::size_t>(64 * 16 + 16, text.size()) * t : 0);
  const std::size_t step = std::min(kStep, size);
  result.reserve(size + slack + step);
  result.resize(std::min(result.capacity(), step + slack));
  if (t <= 16) {
    ReplaceFrom<true>(text, from, to, first, result);
  } else {
    ReplaceFrom<false>(text, from, to, first, result);
  }
  return true;
}

#ifdef __SSE2__
// Whether two occurrences of the pattern can overlap: it has a border (a proper prefix that is
// also a suffix).
bool CanOverlapItself(const char* p, std::size_t m) {
  for (std::size_t length = 1; length < m; ++length) {
    if (std::memcmp(p, p + m - length, length) == 0)
      return true;
  }
  return false;
}

// x with the bytes selected by `mask` taken from y.
inline __m128i Blend(__m128i x, __m128i y, __m128i mask) {
  return _mm_xor_si128(x, _mm_and_si128(_mm_xor_si128(x, y), mask));
}

// The bytes at which an occurrence started K positions earlier: the start mask of this block
// moved up by K, with the top K of the previous block's mask below it.
template <int K>
inline __m128i Covered(__m128i starts, __m128i previousStarts) {
  return _mm_or_si128(_mm_slli_si128(starts, K), _mm_srli_si128(previousStarts, 16 - K));
}

template <int K, int M>
inline __m128i Overwrite(__m128i block, __m128i starts, __m128i previousStarts,
                         const __m128i* toBytes) {
  if constexpr (K == M) {
    return block;
  } else if constexpr (K == 0) {
    return Overwrite<1, M>(Blend(block, toBytes[0], starts), starts, previousStarts, toBytes);
  } else {
    __m128i const mask = Covered<K>(starts, previousStarts);
    return Overwrite<K + 1, M>(Blend(block, toBytes[K], mask), starts, previousStarts, toBytes);
  }
}

// Same-length replacement of a pattern of M bytes that cannot overlap itself, in blocks of
// sixteen bytes (four at a time, then single ones): every occurrence in the original text is
// replaced, so a block's occurrences are the positions where all M bytes compare equal, and its
// new bytes are blended in from the replacement, also where an occurrence begun in the block
// before reaches into it. Blocks are read before they are written and their occurrences found
// in the original text, as the loads for the next ones lie beyond what has been written.
// Returns where the scalar rest starts (no occurrence begins before it that has not been
// replaced) and sets `next` past the last occurrence replaced.
template <int M>
std::size_t ReplaceBlocks(char* s, std::size_t n, const char* p, const char* to,
                          std::size_t& next) {
  __m128i pattern[M];
  __m128i toBytes[M];
  for (int k = 0; k < M; ++k) {
    pattern[k] = _mm_set1_epi8(p[k]);
    toBytes[k] = _mm_set1_epi8(to[k]);
  }
  __m128i previousStarts = _mm_setzero_si128();
  std::size_t i = 0;
  auto startsAt = [&](std::size_t at, __m128i block) {
    __m128i found = _mm_cmpeq_epi8(block, pattern[0]);
    for (int k = 1; k < M; ++k) {
      __m128i const shifted = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + k));
      found = _mm_and_si128(found, _mm_cmpeq_epi8(shifted, pattern[k]));
    }
    return found;
  };
  for (; i + M + 63 <= n; i += 64) {
    __m128i blocks[4];
    __m128i starts[4];
    __m128i any = previousStarts;
    for (int b = 0; b < 4; ++b) {
      blocks[b] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16 * b));
      starts[b] = startsAt(i + 16 * b, blocks[b]);
      any = _mm_or_si128(any, starts[b]);
    }
    if (_mm_movemask_epi8(any) != 0) {
      for (int b = 0; b < 4; ++b) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s + i + 16 * b),
                         Overwrite<0, M>(blocks[b], starts[b],
                                         b == 0 ? previousStarts : starts[b - 1], toBytes));
      }
    }
    previousStarts = starts[3];
  }
  for (; i + M + 15 <= n; i += 16) {
    __m128i const block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i const starts = startsAt(i, block);
    if (_mm_movemask_epi8(_mm_or_si128(starts, previousStarts)) != 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(s + i),
                       Overwrite<0, M>(block, starts, previousStarts, toBytes));
    }
    previousStarts = starts;
  }
  // Occurrences begun in the last block may reach past it: written whole here.
  next = 0;
  unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(previousStarts));
  while (mask != 0) {
    std::size_t const position = i - 16 + static_cast<std::size_t>(__builtin_ctz(mask));
    mask &= mask - 1;
    std::memcpy(s + position, to, M);
    next = position + M;
  }
  return i;
}
#endif

// Replaces every occurrence, left to right, by a replacement of the same length in the text
// itself: searching on after an occurrence sees only the text that follows it, which is still
// the original.
void ReplaceSameLength(std::string& text, const std::string& from, const std::string& to) {
  char* const s = text.data();
  const std::size_t n = text.size();
  const std::size_t m = from.size();
  std::size_t start = 0;
  std::size_t next = 0;
#ifdef __SSE2__
  if (!CanOverlapItself(from.data(), m)) {
    switch (m) {
      case 1:
        start = ReplaceBlocks<1>(s, n, from.data(), to.data(), next);
        break;
      case 2:
        start = ReplaceBlocks<2>(s, n, from.data(), to.data(), next);
        break;
      case 3:
        start = ReplaceBlocks<3>(s, n, from.data(), to.data(), next);
        break;
      case 4:
        start = ReplaceBlocks<4>(s, n, from.data(), to.data(), next);
        break;
      default:
        break;
    }
  }
#endif
  start = std::max(start, next);
  if (start >= n)
    return;
  ForEachMatch(s + start, n - start, from.data(), m, [&](std::size_t position) {
    std::copy(to.begin(), to.end(), s + start + position);
  });
}

}  // namespace

void StringUtils::Replace(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty() || from == to)
    return;
  if (from.size() == to.size()) {
    ReplaceSameLength(text, from, to);
    return;
  }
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
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): `text` may be in `parts`.
  const std::string source(text);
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
