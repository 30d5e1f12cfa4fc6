// StringUtils — the utility library's stateless text operations.
//
// Texts are std::string holding UTF-8; the "native" form of a text is UTF-8 as well, so the
// Native/UTF8 conversions copy. The class has no state and no instances: every operation is a
// static function and may be called from any thread at the same time as any other.
//
// Logging: operations that take a trailing `void* logger` log through it when it is a
// UtilityLogger* (utils/UtilityLogger.h), otherwise through the process-wide settings, with the
// class name "StringUtils" and level 40. Operations that do not log accept and ignore it. Only
// StringCopy, the Base64 operations and GUIDToBase64 log.
//
// Errors never escape as exceptions (apart from std::bad_alloc when memory runs out, which
// GunzipString answers with false): failures are a false result, 0, the empty text or a null
// pointer, as each operation states. Output parameters are left as they were when an operation
// fails, unless stated otherwise.
//
// Numbers are printed and read in the POSIX ("C") conventions whatever the process locale.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "utils/UtilityExport.h"

class ONDREL_UTILS_EXPORT StringUtils {
 public:
  StringUtils() = delete;

  // A version number major.minor.patch.build. Deliberately without a constructor: the caller
  // presets the fields, and parsing overwrites only the fields that the text provides.
  struct PackageVersion {
    int major;
    int minor;
    int patch;
    int build;
  };

  // ---- Conversions (all return true) ----
  // `text` must not be null.
  static bool NativeToUTF8(const char* text, std::string& out, void* logger = nullptr);
  static bool NativeToUTF8(const std::string& text, std::string& out, void* logger = nullptr);
  static std::string NativeToUTF8(const std::string& text, void* logger = nullptr);
  // A null `text` gives the empty text.
  static bool UTF8ToNative(const char* text, std::string& out, void* logger = nullptr);
  static bool UTF8ToNative(const std::string& text, std::string& out, void* logger = nullptr);
  static std::string UTF8ToNative(const std::string& text, void* logger = nullptr);
  // `out` = `text` in Unicode normalization form C. Text that is not valid UTF-8 (or a null
  // `text`) gives false and leaves `out` unchanged.
  static bool UTF8ToNFCNative(const char* text, std::string& out, void* logger = nullptr);
  static bool UTF8ToNFCNative(const std::string& text, std::string& out, void* logger = nullptr);

  // ---- Numbers and pointers ----
  // Decimal, read like atoi/atoll (leading blanks, sign, digits; 0 when nothing is read).
  // Out-of-range values are clamped to the type's limits instead of being undefined.
  static int UTF8ToInt(const std::string& text, void* logger = nullptr);
  static int NativeStringToInt(const std::string& text, void* logger = nullptr);
  static long long UTF8ToLong(const std::string& text, void* logger = nullptr);
  // Hexadecimal when the text begins with "0x"/"0X" at its very first character, otherwise
  // decimal as UTF8ToLong; 0 when nothing can be read.
  static long long NativeStringToLong(const std::string& text, void* logger = nullptr);
  static bool IntToNativeString(int value, std::string& out, void* logger = nullptr);  // "%d"
  static std::string IntToNativeString(int value);                                     // "%d"
  static std::string IntToUTF8(int value);                                             // "%d"
  static bool LongToNativeString(long long value, std::string& out);                   // "%lld"
  static std::string LongToUTF8(long value);                                           // "%ld"
  static bool DoubleToNativeString(double value, std::string& out);                    // "%f"
  // "0x" and lower-case hex digits without leading zeros; null is "0x0".
  // (PtrToNativeStr and NativeStrToPtr keep their short "Str": the names are the exported
  // interface.)
  static bool PtrToNativeStr(const void* pointer, std::string& out, void* logger = nullptr);
  // Inverse of PtrToNativeStr: "0x..." is hexadecimal (null when unreadable); any other text is
  // read as a decimal address.
  static void* NativeStrToPtr(const std::string& text, void* logger = nullptr);

  // ---- Identifiers and errors ----
  // A new random identifier: 36 characters, upper-case hex in groups 8-4-4-4-12. True.
  static bool GUIDString(std::string& out);
  // "Error <code> <description>"; -1 stands for the calling thread's errno.
  static std::string GetLastErrorString(int code);

  // ---- Text editing ----
  // Replaces every occurrence of `from`, left to right; inserted text is never searched again.
  // An empty `from` changes nothing. Linear in the size of text and result. A replacement as
  // long as `from` is made in the text itself, without an allocation.
  static void Replace(std::string& text, const std::string& from, const std::string& to);
  // The same on a copy.
  template <typename CharT>
  static std::basic_string<CharT> StringFindAndReplace(const std::basic_string<CharT>& text,
                                                       const std::basic_string<CharT>& from,
                                                       const std::basic_string<CharT>& to);
  static std::string StringFindAndReplace(const std::string& text, const std::string& from,
                                          const std::string& to);
  // Removes every character of `characters` from both ends.
  static std::string Trim(const std::string& text, const std::string& characters);
  // ASCII letters only; all other bytes are kept.
  static std::string ToLower(const std::string& text);
  static std::string ToUpper(const std::string& text);
  // Clears `parts`, then splits at each occurrence of `delimiter`, keeping empty parts (also a
  // trailing one). The empty text gives no parts. An empty delimiter gives the whole text as one
  // part. Returns the number of parts.
  static int SplitStrings(std::vector<std::string>& parts, const std::string& text,
                          const std::string& delimiter);
  // Appends `text` to `parts` (not cleared) and splits only the last element further, at the
  // first occurrence of each delimiter in list order, for as long as a pass appends something.
  // Empty delimiters are ignored. Returns the number of elements added.
  static int SplitStrings(std::vector<std::string>& parts, const std::string& text,
                          const std::vector<std::string>& delimiters);
  static std::string CombineStrings(const std::vector<std::string>& parts,
                                    const std::string& separator);
  // Appends ",'value'" (no comma on an empty list) with every "'" of value doubled.
  static std::string& AppendQuotedString(std::string& list, const std::string& value);
  // Copies the zero-terminated `source` into `destination` of `destinationSize` bytes, always
  // terminating it; false (and a log line) when a pointer is null, a size is zero or negative,
  // or the source had to be cut (the destination then holds the cut copy). `sourceLength` is
  // only checked for being positive: the copy runs to the source's zero.
  [[nodiscard]] static bool StringCopy(char* destination, int destinationSize, const char* source,
                                       int sourceLength, void* logger = nullptr);
  // printf-style formatting, cut at 4095 characters. `format` must be a constant of the caller.
  static std::string StdStringFromStringWithFormat(const char* format, ...)
      __attribute__((format(printf, 1, 2)));
  // True when a character has a code of 256 or more.
  static bool IsMultiByte(const std::wstring& text);

  // ---- Versions ----
  // Splits at "." and reads up to four fields with NativeStringToInt. Always true.
  static bool GetPackageVersionFromPackageVersionString(const std::string& text,
                                                        PackageVersion& version);
  // -1, 0 or 1 comparing major, minor, patch, build in turn.
  static int ComparePackageVersion(const PackageVersion& a, const PackageVersion& b);

  // ---- Base64 (RFC 4648 alphabet, no line breaks) ----
  // Appends the encoding of `length` bytes to `out`. Null data or length <= 0: false.
  static bool EncodeDataInBase64(const char* data, int length, std::string& out,
                                 void* logger = nullptr);
  // Decodes `length` characters, skipping characters that are not data characters. On success
  // `out` is replaced by the bytes; on failure it is unchanged.
  static bool DecodeBase64Data(const char* text, int length, std::string& out,
                               void* logger = nullptr);
  // As above into a new[] array the caller frees with delete[]: `count` is set on success (also
  // when `bytes` is null); `*bytes` only when `bytes` is not null and count > 0.
  static bool DecodeBase64Data(const char* text, int length, unsigned char** bytes, int& count,
                               void* logger = nullptr);
  // In place: an identifier text ("{...}" or bare, with or without "-") becomes its 22-character
  // URL-safe Base64 form without padding.
  static bool GUIDToBase64(std::string& guid, void* logger = nullptr);

  // ---- URL percent-encoding ----
  // Escapes every byte except ASCII letters, digits and - _ . ! ~ * ' ( ) as "%XX" (upper-case
  // hex); "%" itself becomes "%25". Invalid UTF-8: false, text unchanged.
  [[nodiscard]] static bool GetURLEncodedString(std::string& text);
  // "+" becomes a blank and "%XX" the byte; a "%" without two hex digits stays as it is. False
  // (text unchanged) when the input or the result is not valid UTF-8.
  [[nodiscard]] static bool GetURLDecodedString(std::string& text);

  // ---- Regular expressions (Perl syntax) ----
  // True when `pattern` matches somewhere in `text`. A pattern that does not compile or a search
  // that exceeds the engine's complexity limits gives false.
  static bool MatchRegularExpression(const std::string& text, const std::string& pattern,
                                     bool caseSensitive);
  // Replaces every match by `replacement` ($&, $1..$99, $`, $', $$). A pattern that does not
  // compile or a replacement that fails gives the empty text.
  static std::string ReplaceRegularExpression(const std::string& text, const std::string& pattern,
                                              const std::string& replacement, bool caseSensitive);

  // ---- gzip ----
  // Inflates the first gzip member of `compressed` (any data after it is ignored) into `out`.
  // Empty input: true and empty `out`. True only when the member ends with valid checks. Data
  // that is not gzip, or a member that is corrupt or cut short, gives false; `out` then holds
  // the bytes decoded before the fault (callers must not trust them). `compressed` and `out`
  // may be the same string.
  // The largest output produced is `out.max_size()` bytes, and no more than memory allows: a
  // member that inflates past either (a gzip bomb: deflate reaches about 1032:1) gives false
  // with what fitted. No exception leaves it, std::bad_alloc included. Output from untrusted
  // input is better bounded with the overload below.
  [[nodiscard]] static bool GunzipString(const std::string& compressed, std::string& out);
  // The same with at most `maxOutputSize` bytes of output: a member that inflates to more gives
  // false, `out` holding its first `maxOutputSize` bytes; one of exactly that size is accepted.
  // The buffer never grows past the limit, so memory stays within it as well.
  [[nodiscard]] static bool GunzipString(const std::string& compressed, std::string& out,
                                         std::size_t maxOutputSize);
};

// The char form is specialized in the library with a faster search.
template <>
std::string StringUtils::StringFindAndReplace<char>(const std::string& text,
                                                    const std::string& from, const std::string& to);

template <typename CharT>
std::basic_string<CharT> StringUtils::StringFindAndReplace(const std::basic_string<CharT>& text,
                                                           const std::basic_string<CharT>& from,
                                                           const std::basic_string<CharT>& to) {
  if (from.empty()) {
    return text;
  }
  std::basic_string<CharT> result;
  typename std::basic_string<CharT>::size_type start = 0;
  typename std::basic_string<CharT>::size_type found = text.find(from);
  if (found == std::basic_string<CharT>::npos) {
    return text;
  }
  result.reserve(text.size());
  while (found != std::basic_string<CharT>::npos) {
    result.append(text, start, found - start);
    result.append(to);
    start = found + from.size();
    found = text.find(from, start);
  }
  result.append(text, start, std::basic_string<CharT>::npos);
  return result;
}
