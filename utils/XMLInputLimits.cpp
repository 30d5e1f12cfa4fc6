#include "utils/XMLInputLimits.h"

#include <libxml/encoding.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace ondrel::internal {

namespace {

enum class Width { One, TwoLE, TwoBE, FourLE, FourBE };

// Code units of `bytes` read as the given width (a trailing partial unit is ignored).
class Units {
 public:
  Units(std::string_view bytes, Width width) : mBytes(bytes), mWidth(width) {}

  std::size_t size() const { return mBytes.size() / step(); }

  std::uint32_t operator[](std::size_t i) const {
    auto const* p = reinterpret_cast<unsigned char const*>(mBytes.data()) + i * step();
    switch (mWidth) {
      case Width::One:
        return p[0];
      case Width::TwoLE:
        return p[0] | (p[1] << 8);
      case Width::TwoBE:
        return (p[0] << 8) | p[1];
      case Width::FourLE:
        return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
      case Width::FourBE:
        return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    }
    return 0;
  }

 private:
  std::size_t step() const {
    return mWidth == Width::One ? 1 : (mWidth == Width::TwoLE || mWidth == Width::TwoBE) ? 2 : 4;
  }

  std::string_view mBytes;
  Width mWidth;
};

bool IsBlank(std::uint32_t c) {
  return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD;
}

// Every attribute the scan counts starts at a '=' code unit, and in each width read here such a
// unit holds a byte 0x3D: bytes with no more of those than the limit cannot exceed it, and the
// scan is left out (no document this system exchanges comes near).
bool FewEnoughEquals(std::string_view bytes) {
  int seen = 0;
  char const* const end = bytes.data() + bytes.size();
  for (char const* p = bytes.data();
       (p = static_cast<char const*>(std::memchr(p, '=', static_cast<std::size_t>(end - p)))) !=
       nullptr;
       ++p) {
    if (++seen > XMLInputLimits::kMaxAttributesPerElement)
      return false;
  }
  return true;
}

bool AttributesWithinLimit(Units const& text, std::string& error) {
  enum class State { Text, Open, Tag, AfterEquals, Value };
  State state = State::Text;
  std::uint32_t quote = 0;
  int count = 0;
  for (std::size_t i = 0, n = text.size(); i < n; ++i) {
    std::uint32_t const c = text[i];
    if (c == '<') {
      state = State::Open;
      continue;
    }
    switch (state) {
      case State::Text:
        break;
      case State::Open:
        if (c == '!' || c == '?' || c == '/') {
          state = State::Text;
        } else {
          state = State::Tag;
          count = 0;
        }
        break;
      case State::Tag:
      case State::AfterEquals:
        if (c == '=') {
          if (++count > XMLInputLimits::kMaxAttributesPerElement) {
            error = "more than " + std::to_string(XMLInputLimits::kMaxAttributesPerElement) +
                    " attributes in one element";
            return false;
          }
          state = State::AfterEquals;
        } else if (c == '>') {
          state = State::Text;
        } else if (state == State::AfterEquals && (c == '"' || c == '\'')) {
          quote = c;
          state = State::Value;
        } else if (!IsBlank(c)) {
          state = State::Tag;
        }
        break;
      case State::Value:
        if (c == quote)
          state = State::Tag;
        break;
    }
  }
  return true;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The encoding named by the XML declaration at the start of `text` (empty: none).
std::string DeclaredEncoding(Units const& text) {
  std::string ascii;
  for (std::size_t i = 0; i < text.size() && i < 256; ++i) {
    std::uint32_t const c = text[i];
    if (c == 0xFEFF && i == 0)
      continue;
    if (c >= 0x80 || c == 0)
      break;
    ascii += static_cast<char>(c);
    if (ascii.size() >= 2 && ascii.compare(ascii.size() - 2, 2, "?>") == 0)
      break;
  }
  if (ascii.rfind("<?xml", 0) != 0)
    return {};
  std::size_t const key = ascii.find("encoding");
  if (key == std::string::npos)
    return {};
  std::size_t const open = ascii.find_first_of("\"'", key);
  if (open == std::string::npos)
    return {};
  std::size_t const close = ascii.find(ascii[open], open + 1);
  if (close == std::string::npos)
    return {};
  return Lower(std::string_view(ascii).substr(open + 1, close - open - 1));
}

bool StartsWithAny(std::string const& name, std::initializer_list<char const*> prefixes) {
  for (char const* prefix : prefixes) {
    if (name.rfind(prefix, 0) == 0)
      return true;
  }
  return false;
}

// Encodings in which every byte below 0x80 is that ASCII character and no byte of a
// multi-byte character is one of the markup characters.
bool IsAsciiBased(std::string const& name) {
  static constexpr char const* kExact[] = {
      "utf-8",  "utf8",  "us-ascii",    "ascii",     "shift_jis", "shift-jis",
      "sjis",   "cp932", "windows-31j", "euc-jp",    "euc-kr",    "euc-cn",
      "gb2312", "gbk",   "cp936",       "gb18030",   "big5",      "big5-hkscs",
      "cp949",  "uhc",   "tis-620",     "macintosh", "koi8-r",    "koi8-u"};
  for (char const* exact : kExact) {
    if (name == exact)
      return true;
  }
  return StartsWithAny(
      name, {"iso-8859-", "iso8859-", "iso_8859-", "iso-latin-", "latin", "windows-125", "cp125"});
}

bool IsUtf16Name(std::string const& name) {
  return name == "utf-16" || name == "utf16" || name == "utf-16le" || name == "utf-16be";
}

bool IsUcs4Name(std::string const& name) {
  return name == "ucs-4" || name == "ucs4" || name == "utf-32" || name == "utf-32le" ||
         name == "utf-32be" || name == "iso-10646-ucs-4";
}

// The first byte is '<', a blank or the start of the UTF-8 byte-order mark, and none of the
// first four bytes is NUL: nothing from which libxml2 would guess UTF-16, UCS-4 or EBCDIC.
bool StartsAsUtf8Markup(std::string_view bytes) {
  if (bytes.empty())
    return false;
  auto const first = static_cast<unsigned char>(bytes.front());
  bool const start = first == '<' || IsBlank(first) || bytes.substr(0, 3) == "\xEF\xBB\xBF";
  return start && bytes.substr(0, 4).find('\0') == std::string_view::npos;
}

// Moves `at` past the first `end` after it; false when there is none.
bool SkipPast(std::string_view text, std::size_t& at, std::string_view end) {
  std::size_t const found = text.find(end, at);
  if (found == std::string_view::npos)
    return false;
  at = found + end.size();
  return true;
}

void SkipBlanks(std::string_view text, std::size_t& at) {
  while (at < text.size() && IsBlank(static_cast<unsigned char>(text[at])))
    ++at;
}

bool StartsAt(std::string_view text, std::size_t at, std::string_view prefix) {
  return text.substr(at, prefix.size()) == prefix;
}

// The internal subset that starts after the '[' at `at` holds only blanks, comments and
// processing instructions up to its ']'.
bool PlainInternalSubset(std::string_view text, std::size_t at) {
  for (;;) {
    SkipBlanks(text, at);
    if (at >= text.size())
      return true;  // unterminated: the parser refuses it
    if (text[at] == ']')
      return true;
    if (StartsAt(text, at, "<!--")) {
      if (!SkipPast(text, at, "-->"))
        return true;
    } else if (StartsAt(text, at, "<?")) {
      if (!SkipPast(text, at, "?>"))
        return true;
    } else {
      return false;
    }
  }
}

}  // namespace

bool XMLInputLimits::CheckDocumentType(std::string_view text, std::string& error) {
  std::size_t at = StartsAt(text, 0, "\xEF\xBB\xBF") ? 3 : 0;
  for (;;) {
    SkipBlanks(text, at);
    if (StartsAt(text, at, "<?")) {
      if (!SkipPast(text, at, "?>"))
        return true;
    } else if (StartsAt(text, at, "<!--")) {
      if (!SkipPast(text, at, "-->"))
        return true;
    } else if (StartsAt(text, at, "<!DOCTYPE")) {
      break;
    } else {
      return true;  // the root element, or something the parser refuses
    }
  }
  for (at += 9; at < text.size(); ++at) {
    char const c = text[at];
    if (c == '"' || c == '\'') {
      std::size_t const close = text.find(c, at + 1);
      if (close == std::string_view::npos)
        return true;
      at = close;
    } else if (c == '>') {
      return true;
    } else if (c == '[') {
      if (PlainInternalSubset(text, at + 1))
        return true;
      error = "the document type holds declarations";
      return false;
    }
  }
  return true;
}

bool XMLInputLimits::CheckText(std::string_view bytes, std::string& error) {
  if (!StartsAsUtf8Markup(bytes)) {
    error = "the text does not start as UTF-8 markup";
    return false;
  }
  return FewEnoughEquals(bytes) || AttributesWithinLimit(Units(bytes, Width::One), error);
}

bool XMLInputLimits::CheckFile(std::string_view bytes, std::string& error) {
  Width width = Width::One;
  if (bytes.size() >= 4) {
    switch (xmlDetectCharEncoding(reinterpret_cast<unsigned char const*>(bytes.data()),
                                  static_cast<int>(bytes.size() < 4 ? bytes.size() : 4))) {
      case XML_CHAR_ENCODING_NONE:
      case XML_CHAR_ENCODING_UTF8:
        break;
      case XML_CHAR_ENCODING_UTF16LE:
        width = Width::TwoLE;
        break;
      case XML_CHAR_ENCODING_UTF16BE:
        width = Width::TwoBE;
        break;
      case XML_CHAR_ENCODING_UCS4LE:
        width = Width::FourLE;
        break;
      case XML_CHAR_ENCODING_UCS4BE:
        width = Width::FourBE;
        break;
      default:
        error = "the document's encoding is not accepted";
        return false;
    }
  }
  Units const text(bytes, width);
  std::string const declared = DeclaredEncoding(text);
  bool accepted = declared.empty();
  if (!accepted) {
    switch (width) {
      case Width::One:
        accepted = IsAsciiBased(declared);
        break;
      case Width::TwoLE:
      case Width::TwoBE:
        accepted = IsUtf16Name(declared);
        break;
      case Width::FourLE:
      case Width::FourBE:
        accepted = IsUcs4Name(declared);
        break;
    }
  }
  if (!accepted) {
    error = "the document's encoding is not accepted";
    return false;
  }
  return FewEnoughEquals(bytes) || AttributesWithinLimit(text, error);
}

}  // namespace ondrel::internal
