// Internal: checks on outside XML made before libxml2 parses it, where the parser's own work
// would not stay proportional to the input.
//
// Attributes per element: libxml2 compares every attribute of a start tag with every other
// one and appends each to a list it walks from the start, so one element with n attributes
// costs n² (40,000 take seconds). The scan counts the '=' that start attribute values in each
// start tag, following the parser's own tokenization where it matters (a start tag ends at
// '>' outside a quoted value or at any '<'; a value opens at a quote after '=' and ends at the
// same quote or at '<'), so it never counts fewer attributes than the parser reads.
//
// The scan reads characters as the parser would decode them. Text handed over as a string is
// UTF-8 whatever it declares. A file is decoded by its byte-order mark or declaration, so only
// encodings in which the markup characters are the same code units as in ASCII are accepted:
// UTF-8, UTF-16 and UCS-4 (by their mark), and the common single- and multi-byte ASCII-based
// encodings (ISO-8859-*, Windows-125*, KOI8, Shift_JIS, EUC, GB, Big5, ...); any other
// declared encoding (EBCDIC, ISO-2022, UTF-7, ...) is refused.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace ondrel::internal {

class XMLInputLimits {
 public:
  static constexpr int kMaxAttributesPerElement = 256;

  // False, with `error` set, when the input must not be parsed.
  [[nodiscard]] static bool CheckText(std::string_view bytes, std::string& error);
  [[nodiscard]] static bool CheckFile(std::string_view bytes, std::string& error);
};

}  // namespace ondrel::internal
