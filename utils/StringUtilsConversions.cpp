// Conversions, numbers, pointers, identifiers, error texts, formatting and version numbers.
//
// Numbers go through std::to_chars and strtoll/strtoull so that the process locale never
// changes a decimal point; the C library readers are locale-neutral for the plain digits read
// here.
#include <uuid/uuid.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "utils/StringUtils.h"
#include "utils/UtilityLog.h"

namespace {

// Converts between strings and numbers, pointers, identifiers, error texts and version numbers,
// mostly as thin static helpers. The UTF-8 and native forms are treated as the same bytes, so
// those conversions are plain copies. Numbers are written through one shared template and read
// with strtoll, with narrowing to int done in one place that version parsing also passes through.
// No state is kept between calls, though the error text helper can read errno.
constexpr char kClass[] = "StringUtils";

template <typename T>
std::string ToChars(T value) {
  // Sixty-four characters hold any 64-bit integer with its sign, so the error code of to_chars
  // isn't examined. to_chars writes no terminator, which is why the string is built from the end
  // pointer.
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// GNU strerror_r returns the text; the XSI one fills the buffer. Either is thread-safe.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* ErrorText(const char* result, const char*) {
  return result;
}

}  // namespace

// A null text gives an empty string and still counts as success.
bool StringUtils::NativeToUTF8(const char* text, std::string& out, void*) {
  out = text != nullptr ? text : "";
  return true;
}

bool StringUtils::NativeToUTF8(const std::string& text, std::string& out, void*) {
  out = text;
  return true;
}

std::string StringUtils::NativeToUTF8(const std::string& text, void*) {
  return text;
}

bool StringUtils::UTF8ToNative(const char* text, std::string& out, void*) {
  out = text != nullptr ? text : "";
  return true;
}

bool StringUtils::UTF8ToNative(const std::string& text, std::string& out, void*) {
  out = text;
  return true;
}

std::string StringUtils::UTF8ToNative(const std::string& text, void*) {
  return text;
}

// strtoll saturates at the long long limits and the result is then clamped to int, so "3000000000"
// gives INT_MAX instead of a wrapped value. Text without leading digits gives 0, and anything
// after the digits is ignored.
int StringUtils::UTF8ToInt(const std::string& text, void*) {
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT_MAX)
    return INT_MAX;
  if (value < INT_MIN)
    return INT_MIN;
  return static_cast<int>(value);
}

int StringUtils::NativeStringToInt(const std::string& text, void* logger) {
  return UTF8ToInt(text, logger);
}

long long StringUtils::UTF8ToLong(const std::string& text, void*) {
  return std::strtoll(text.c_str(), nullptr, 10);
}

long long StringUtils::NativeStringToLong(const std::string& text, void*) {
  if (text.empty()) {
    return 0;
  }
  // The prefix must be the first two characters: "0x1F" gives 31, while "-0x10" is read as
  // decimal, stops at the x and gives 0.
  bool hex = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  return std::strtoll(text.c_str(), nullptr, hex ? 16 : 10);
}

bool StringUtils::IntToNativeString(int value, std::string& out, void*) {
  out = ToChars(value);
  return true;
}

std::string StringUtils::IntToNativeString(int value) {
  return ToChars(value);
}

std::string StringUtils::IntToUTF8(int value) {
  return ToChars(value);
}

bool StringUtils::LongToNativeString(long long value, std::string& out) {
  out = ToChars(value);
  return true;
}

std::string StringUtils::LongToUTF8(long value) {
  return ToChars(value);
}

bool StringUtils::DoubleToNativeString(double value, std::string& out) {
  // "%f" of a large double has up to 309 integer digits.
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  if (result.ec != std::errc()) {
    std::snprintf(buffer, sizeof buffer, "%f", value);
    out = buffer;
  } else {
    // to_chars leaves no terminator, so the length comes from its end pointer. 1.5 becomes
    // "1.500000".
    out.assign(buffer, result.ptr);
  }
  return true;
}

bool StringUtils::PtrToNativeStr(const void* pointer, std::string& out, void*) {
  // Two characters for the prefix and two hex digits per byte, with no room for a terminator. A
  // null pointer becomes "0x0".
  char buffer[2 + 2 * sizeof(std::uintptr_t)];
  buffer[0] = '0';
  buffer[1] = 'x';
  auto result = std::to_chars(buffer + 2, buffer + sizeof buffer,
                              reinterpret_cast<std::uintptr_t>(pointer), 16);
  out.assign(buffer, result.ptr);
  return true;
}

void* StringUtils::NativeStrToPtr(const std::string& text, void*) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // strtoull sets errno on overflow but never clears it, so an old ERANGE would otherwise reject
    // a good value.
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str() + 2, &end, 16);
    // No digits after the prefix, or a value too wide for a pointer, gives null, the same result
    // as "0x0".
    if (end == text.c_str() + 2 || errno == ERANGE || value > UINTPTR_MAX) {
      return nullptr;
    }
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(value));
  }
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(std::atoll(text.c_str())));
}

bool StringUtils::GUIDString(std::string& out) {
  uuid_t id;
  uuid_generate_random(id);
  // 36 characters of text plus the terminator that uuid_unparse_upper writes; only the 36 are
  // copied out.
  char text[37];
  uuid_unparse_upper(id, text);
  out.assign(text, 36);
  return true;
}

std::string StringUtils::GetLastErrorString(int code) {
  // -1 stands for the current errno, which is read before any other call here can change it.
  if (code == -1) {
    code = errno;
  }
  char buffer[256] = {};
  const char* description = ErrorText(strerror_r(code, buffer, sizeof buffer), buffer);
  return "Error " + ToChars(code) + " " + description;
}

bool StringUtils::StringCopy(char* destination, int destinationSize, const char* source,
                             int sourceLength, void* logger) {
  if (destination == nullptr || source == nullptr) {
    ondrel::internal::UtilityLog(logger, 40, kClass, "srcPtr or dstPtr is NULL");
    return false;
  }
  // A negative size is as unusable as a zero one.
  if (destinationSize <= 0 || sourceLength <= 0) {
    ondrel::internal::UtilityLog(logger, 40, kClass, "destination or source length is zero");
    return false;
  }
  // One byte is kept for the terminator. With a size of 4 and "hello", room is 3: "hel" is stored
  // and the call returns false, so a failure for lack of space still leaves a terminated prefix.
  const std::size_t room = static_cast<std::size_t>(destinationSize) - 1;
  // The source must be null-terminated, because the amount copied comes from here and not from
  // sourceLength.
  const std::size_t length = std::strlen(source);
  const std::size_t copied = length < room ? length : room;
  // memmove allows the two ranges to overlap.
  std::memmove(destination, source, copied);
  destination[copied] = '\0';
  if (copied < length) {
    ondrel::internal::UtilityLog(logger, 40, kClass,
                                 "Failed to Copy SrcStr to DestStr, error: destination buffer "
                                 "is small");
    return false;
  }
  return true;
}

std::string StringUtils::StdStringFromStringWithFormat(const char* format, ...) {
  if (format == nullptr) {
    return std::string();
  }
  char buffer[4096];
  va_list args;
  va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int written = std::vsnprintf(buffer, sizeof buffer, format, args);
#pragma GCC diagnostic pop
  va_end(args);
  if (written < 0) {
    return std::string();
  }
  // vsnprintf returns the length the full text would have had, so a 5000-character result is cut
  // to the 4095 that fit.
  return std::string(buffer, written < static_cast<int>(sizeof buffer)
                                 ? static_cast<std::size_t>(written)
                                 : sizeof buffer - 1);
}

bool StringUtils::IsMultiByte(const std::wstring& text) {
  for (wchar_t c : text) {
    // wchar_t may be signed; without the cast a negative value would compare as below 256. U+00E9
    // does not count as multi-byte, U+0100 does.
    if (static_cast<std::make_unsigned_t<wchar_t>>(c) >= 256) {
      return true;
    }
  }
  return false;
}

bool StringUtils::GetPackageVersionFromPackageVersionString(const std::string& text,
                                                            PackageVersion& version) {
  std::vector<std::string> parts;
  SplitStrings(parts, text, ".");
  int* fields[] = {&version.major, &version.minor, &version.patch, &version.build};
  // Parts beyond the fourth are ignored, and fields without a part keep the caller's values: "1.2"
  // sets major and minor only.
  for (std::size_t i = 0; i < parts.size() && i < 4; ++i) {
    *fields[i] = NativeStringToInt(parts[i]);
  }
  return true;
}

int StringUtils::ComparePackageVersion(const PackageVersion& a, const PackageVersion& b) {
  const int left[] = {a.major, a.minor, a.patch, a.build};
  const int right[] = {b.major, b.minor, b.patch, b.build};
  for (int i = 0; i < 4; ++i) {
    if (left[i] != right[i]) {
      return left[i] < right[i] ? -1 : 1;
    }
  }
  return 0;
}
