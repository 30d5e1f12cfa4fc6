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
// Encodings. Text handed over as a string is UTF-8 whatever it declares, and libxml2 is given
// no encoding for it (a forced one copies every text through a converter): it then guesses one
// from the first four bytes (UTF-16 or UCS-4 from a byte-order mark or NUL bytes, EBCDIC from
// "Lo\xA7\x94"). So a text must start as UTF-8 markup can: with '<', an XML blank or the UTF-8
// byte-order mark, and without a NUL byte among its first four; any other text is refused
// (none of them is well-formed UTF-8 XML).
//
// The scan reads characters as the parser would decode them. A file is decoded by its byte-order
// mark or declaration, so only encodings in which the markup characters are the same code units as
// in ASCII are accepted: UTF-8, UTF-16 and UCS-4 (by their mark), and the common single- and
// multi-byte ASCII-based encodings (ISO-8859-*, Windows-125*, KOI8, Shift_JIS, EUC, GB, Big5, ...);
// any other declared encoding (EBCDIC, ISO-2022, UTF-7, ...) is refused.
//
// Document types, for readers that cannot stop the parser at a declaration (libxml2's streaming
// reader): the parser records attribute defaults while it reads the internal subset, before any
// handler could refuse them, and then applies them to every start tag, pairwise. CheckDocumentType
// reads the prolog of a text that is parsed as UTF-8 and accepts the same document types as
// XMLParser (utils/XMLParser.h): a name, an optional external identifier (never read), and an
// internal subset holding nothing but white space, comments and processing instructions; a
// declaration or a parameter-entity reference there refuses the text.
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
  [[nodiscard]] static bool CheckDocumentType(std::string_view bytes, std::string& error);
};

}  // namespace ondrel::internal
