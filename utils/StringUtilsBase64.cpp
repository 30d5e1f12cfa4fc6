// Base64 in both directions and the short form of an identifier.
//
// Encoding turns each 12-bit half of a 3-byte group into two characters with one table look-up.
// Decoding reads four characters at a time through four tables that hold each character's
// value already shifted to its place in the 24-bit group; a character that is not in the
// alphabet sets a high bit, so one test per group sends the rare groups with padding,
// skipped characters or unknown data characters to the careful path.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "utils/StringUtils.h"
#include "utils/UtilityLog.h"

namespace {

constexpr char kClass[] = "StringUtils";
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint32_t kNotAlphabet = 0x01000000;

struct EncodeTable {
  std::array<char, 2 * 4096> pairs{};
  constexpr EncodeTable() {
    for (int i = 0; i < 4096; ++i) {
      pairs[2 * i] = kAlphabet[i >> 6];
      pairs[2 * i + 1] = kAlphabet[i & 63];
    }
  }
};
constexpr EncodeTable kEncode;

constexpr int AlphabetValue(int c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

struct DecodeTables {
  std::array<std::array<std::uint32_t, 256>, 4> shifted{};
  constexpr DecodeTables() {
    for (int c = 0; c < 256; ++c) {
      int value = AlphabetValue(c);
      for (int place = 0; place < 4; ++place) {
        shifted[place][c] =
            value < 0 ? kNotAlphabet : static_cast<std::uint32_t>(value) << (18 - 6 * place);
      }
    }
  }
};
constexpr DecodeTables kDecode;

// Data characters are "+", "/" and everything from "0" to "z"; those outside the alphabet
// (other than the padding "=") count as 0.
bool IsDataCharacter(unsigned char c) {
  return (c >= '0' && c <= 'z') || c == '+' || c == '/';
}

// Decodes Base64 text fed in slices; a group of four data characters may span slices.
class Decoder {
 public:
  // Decodes `length` more characters into `out`, which must have room for
  // 3 * (length / 4) + 8 bytes. Returns the number of bytes written, or -1 when the text is not
  // valid.
  long Feed(const unsigned char* in, std::size_t length, unsigned char* out) {
    unsigned char* const start = out;
    std::size_t i = 0;
    while (true) {
      if (mHave == 0) {
        // Fast path: whole groups of four alphabet characters, two at a time (six bytes
        // stored as eight; the buffer has room for the two extra), then one at a time.
        while (i + 8 <= length) {
          const std::uint32_t g0 = kDecode.shifted[0][in[i]] | kDecode.shifted[1][in[i + 1]] |
                                   kDecode.shifted[2][in[i + 2]] | kDecode.shifted[3][in[i + 3]];
          const std::uint32_t g1 = kDecode.shifted[0][in[i + 4]] | kDecode.shifted[1][in[i + 5]] |
                                   kDecode.shifted[2][in[i + 6]] | kDecode.shifted[3][in[i + 7]];
          if ((g0 | g1) & kNotAlphabet) {
            break;
          }
          const std::uint64_t bytes = __builtin_bswap64((static_cast<std::uint64_t>(g0) << 40) |
                                                        (static_cast<std::uint64_t>(g1) << 16));
          std::memcpy(out, &bytes, 8);
          out += 6;
          i += 8;
        }
        while (i + 4 <= length) {
          const std::uint32_t group = kDecode.shifted[0][in[i]] | kDecode.shifted[1][in[i + 1]] |
                                      kDecode.shifted[2][in[i + 2]] | kDecode.shifted[3][in[i + 3]];
          if (group & kNotAlphabet) {
            break;
          }
          out[0] = static_cast<unsigned char>(group >> 16);
          out[1] = static_cast<unsigned char>(group >> 8);
          out[2] = static_cast<unsigned char>(group);
          out += 3;
          i += 4;
        }
      }
      // Careful path: gather the next group of four data characters, skipping the others.
      while (mHave < 4 && i < length) {
        const unsigned char c = in[i++];
        if (IsDataCharacter(c) || c == '=') {
          mGroup[mHave++] = c;
        }
      }
      if (mHave < 4) {
        break;  // the text ends here or in a later slice
      }
      mHave = 0;
      if (mGroup[0] == '=' || mGroup[1] == '=' || (mGroup[2] == '=' && mGroup[3] != '=')) {
        return -1;
      }
      std::uint32_t value = 0;
      for (int k = 0; k < 4; ++k) {
        const int v = AlphabetValue(mGroup[k]);
        value = (value << 6) | static_cast<std::uint32_t>(v < 0 ? 0 : v);
      }
      const int bytes = mGroup[2] == '=' ? 1 : mGroup[3] == '=' ? 2 : 3;
      out[0] = static_cast<unsigned char>(value >> 16);
      if (bytes > 1)
        out[1] = static_cast<unsigned char>(value >> 8);
      if (bytes > 2)
        out[2] = static_cast<unsigned char>(value);
      out += bytes;
    }
    return static_cast<long>(out - start);
  }

  // True when no data characters are left over (one to three of them are an error).
  bool Finished() const { return mHave == 0; }

 private:
  unsigned char mGroup[4] = {};
  int mHave = 0;
};

bool ValidArguments(const char* text, int length, void* logger) {
  if (text == nullptr || length <= 0) {
    ondrel::internal::UtilityLog(logger, 40, kClass, "Invalid arguments to utilDecodeBase64Data.");
    return false;
  }
  return true;
}

void LogDecodeFailure(void* logger) {
  ondrel::internal::UtilityLog(logger, 40, kClass, "Failed to decode from base 64.");
}

}  // namespace

bool StringUtils::EncodeDataInBase64(const char* data, int length, std::string& out, void* logger) {
  if (data == nullptr || length <= 0) {
    ondrel::internal::UtilityLog(logger, 40, kClass,
                                 "Invalid arguments to utilEncodeDataInBase64.");
    return false;
  }
  const std::size_t size = static_cast<std::size_t>(length);
  const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
  // The string zero-fills what it grows by; growing it one cache-sized step at a time lets each
  // step be overwritten while it is still in the cache.
  constexpr std::size_t kStepInput = 3 * 16384;
  out.reserve(out.size() + 4 * ((size + 2) / 3));
  std::size_t i = 0;
  char* dst = nullptr;
  while (i + 3 <= size) {
    const std::size_t stepEnd = i + std::min(kStepInput, (size - i) / 3 * 3);
    const std::size_t offset = out.size();
    out.resize(offset + (stepEnd - i) / 3 * 4);
    dst = out.data() + offset;
    // Six bytes (read as eight) give eight characters, stored at once.
    for (; i + 6 <= stepEnd && i + 8 <= size; i += 6) {
      std::uint64_t word;
      std::memcpy(&word, in + i, 8);
      word = __builtin_bswap64(word);
      std::uint16_t pairs[4];
      std::memcpy(&pairs[0], &kEncode.pairs[2 * ((word >> 52) & 0xFFF)], 2);
      std::memcpy(&pairs[1], &kEncode.pairs[2 * ((word >> 40) & 0xFFF)], 2);
      std::memcpy(&pairs[2], &kEncode.pairs[2 * ((word >> 28) & 0xFFF)], 2);
      std::memcpy(&pairs[3], &kEncode.pairs[2 * ((word >> 16) & 0xFFF)], 2);
      std::memcpy(dst, pairs, 8);
      dst += 8;
    }
    for (; i + 3 <= stepEnd; i += 3) {
      std::uint32_t group = (static_cast<std::uint32_t>(in[i]) << 16) |
                            (static_cast<std::uint32_t>(in[i + 1]) << 8) | in[i + 2];
      std::memcpy(dst, &kEncode.pairs[2 * (group >> 12)], 2);
      std::memcpy(dst + 2, &kEncode.pairs[2 * (group & 0xFFF)], 2);
      dst += 4;
    }
  }
  if (size - i != 0) {
    const std::size_t offset = out.size();
    out.resize(offset + 4);
    dst = out.data() + offset;
  }
  if (size - i == 1) {
    dst[0] = kAlphabet[in[i] >> 2];
    dst[1] = kAlphabet[(in[i] & 0x03) << 4];
    dst[2] = '=';
    dst[3] = '=';
  } else if (size - i == 2) {
    dst[0] = kAlphabet[in[i] >> 2];
    dst[1] = kAlphabet[((in[i] & 0x03) << 4) | (in[i + 1] >> 4)];
    dst[2] = kAlphabet[(in[i + 1] & 0x0F) << 2];
    dst[3] = '=';
  }
  return true;
}

bool StringUtils::DecodeBase64Data(const char* text, int length, std::string& out, void* logger) {
  if (!ValidArguments(text, length, logger)) {
    return false;
  }
  // Decoded straight into the string, which grows (and zero-fills) one cache-sized slice at a
  // time.
  constexpr std::size_t kSlice = std::size_t{1} << 16;
  const std::size_t size = static_cast<std::size_t>(length);
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
  std::string decoded;
  decoded.reserve(3 * (size / 4) + 16);
  Decoder decoder;
  std::size_t written = 0;
  for (std::size_t at = 0; at < size; at += kSlice) {
    const std::size_t slice = std::min(kSlice, size - at);
    decoded.resize(written + 3 * (slice / 4) + 8);
    const long got =
        decoder.Feed(in + at, slice, reinterpret_cast<unsigned char*>(decoded.data()) + written);
    if (got < 0) {
      LogDecodeFailure(logger);
      return false;
    }
    written += static_cast<std::size_t>(got);
  }
  if (!decoder.Finished()) {
    LogDecodeFailure(logger);
    return false;
  }
  decoded.resize(written);
  out.swap(decoded);
  return true;
}

bool StringUtils::DecodeBase64Data(const char* text, int length, unsigned char** bytes, int& count,
                                   void* logger) {
  if (!ValidArguments(text, length, logger)) {
    return false;
  }
  const std::size_t size = static_cast<std::size_t>(length);
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[3 * (size / 4) + 8]);
  Decoder decoder;
  const long decoded =
      decoder.Feed(reinterpret_cast<const unsigned char*>(text), size, buffer.get());
  if (decoded < 0 || !decoder.Finished()) {
    LogDecodeFailure(logger);
    return false;
  }
  count = static_cast<int>(decoded);
  if (bytes != nullptr && count > 0) {
    *bytes = buffer.release();
  }
  return true;
}

bool StringUtils::GUIDToBase64(std::string& guid, void* logger) {
  std::string digits = guid;
  Replace(digits, "}", "");
  Replace(digits, "{", "");
  Replace(digits, "-", "");
  std::string bytes;
  bytes.reserve((digits.size() + 1) / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    std::string pair = digits.substr(i, 2);
    bytes += static_cast<char>(std::strtol(pair.c_str(), nullptr, 16));
  }
  std::string encoded;
  if (!EncodeDataInBase64(bytes.data(), static_cast<int>(bytes.size()), encoded, nullptr)) {
    ondrel::internal::UtilityLog(logger, 40, kClass, "Failed to convert GUID to Base64");
    return false;
  }
  for (char& c : encoded) {
    if (c == '/')
      c = '_';
    if (c == '+')
      c = '-';
  }
  encoded.resize(encoded.size() >= 2 ? encoded.size() - 2 : 0);
  guid.swap(encoded);
  return true;
}
