// Layout of a catalog: header of seven 32-bit words (magic, revision, count, offset of the
// original-string table, offset of the translation table, hash size, hash offset), then two
// tables of (length, offset) pairs. The hash table is not used: entries go into a map.
#include "host/peers/l10n/Dictionary.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

namespace ondrel::host {
namespace {

constexpr uint32_t kMagic = 0x950412de;
constexpr uint32_t kMagicSwapped = 0xde120495;
constexpr size_t kMaxFileSize = 64u << 20;

// Entries may point at the same bytes (a translation that is its own message id), so what a
// catalog's entries hold together may exceed its size; a sound catalog never holds more than
// every string twice. Beyond that, entries overlap to blow the catalog up in memory.
uint64_t MaxHeld(size_t fileSize) {
  return 2 * uint64_t{fileSize};
}

struct Reader {
  std::string const& bytes;
  bool swapped = false;

  bool word(uint64_t offset, uint32_t& out) const {
    if (offset + 4 > bytes.size())
      return false;
    uint32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    out = swapped ? __builtin_bswap32(v) : v;
    return true;
  }
  // The string of table entry i up to its first NUL (plural entries hold "singular\0plural"
  // and "form0\0form1...": the singular forms are what is kept). The entry's length excludes
  // the NUL that must follow it.
  bool entry(uint32_t table, uint32_t i, std::string_view& out) const {
    uint32_t length = 0;
    uint32_t offset = 0;
    uint64_t const at = uint64_t{table} + uint64_t{i} * 8;
    if (!word(at, length) || !word(at + 4, offset))
      return false;
    uint64_t const end = uint64_t{offset} + length;
    if (end + 1 > bytes.size() || bytes[static_cast<size_t>(end)] != '\0') {
      return false;
    }
    out = std::string_view(bytes.data() + offset);
    return true;
  }
};

std::string CharsetOf(std::string const& header) {
  auto const pos = header.find("charset=");
  if (pos == std::string::npos)
    return {};
  auto const end = header.find_first_of(" \n;", pos + 8);
  std::string charset = header.substr(pos + 8, end == std::string::npos ? end : end - pos - 8);
  std::transform(charset.begin(), charset.end(), charset.begin(), [](unsigned char c) {
    return static_cast<char>(g_ascii_tolower(static_cast<char>(c)));
  });
  return charset;
}

// The header's tables: where the entries are and how many; the reason when it is not a catalog.
struct Tables {
  uint32_t count = 0, originals = 0, translations = 0;
};

char const* ReadHeader(Reader& r, Tables& out) {
  uint32_t magic = 0;
  if (!r.word(0, magic))
    return "too short";
  if (magic == kMagicSwapped) {
    r.swapped = true;
  } else if (magic != kMagic) {
    return "not a message catalog";
  }
  uint32_t revision = 0;
  if (!r.word(4, revision) || !r.word(8, out.count) || !r.word(12, out.originals) ||
      !r.word(16, out.translations)) {
    return "truncated header";
  }
  if ((revision >> 16) > 1)
    return "unknown revision";
  if (uint64_t{out.count} * 8 > r.bytes.size())
    return "table outside the file";
  return nullptr;
}

using Entries = std::vector<std::pair<std::string_view, std::string_view>>;

// Every entry but the header entry, whose charset goes to `charset`; the reason when one lies
// outside the file or the entries hold too much together.
char const* ReadEntries(Reader const& r, Tables const& t, Entries& out, std::string& charset) {
  uint64_t held = 0;
  for (uint32_t i = 0; i < t.count; ++i) {
    std::string_view id;
    std::string_view text;
    if (!r.entry(t.originals, i, id) || !r.entry(t.translations, i, text))
      return "string outside the file";
    held += id.size() + text.size();
    if (held > MaxHeld(r.bytes.size()))
      return "its entries share text beyond twice the file's size";
    if (id.empty())
      charset = CharsetOf(std::string(text));
    else
      out.emplace_back(id, text);
  }
  return nullptr;
}

// One text in UTF-8, converted from `charset` unless that is empty; the reason when it cannot be.
char const* ToUtf8(std::string& part, std::string const& charset) {
  if (!charset.empty()) {
    gsize written = 0;
    char* converted = g_convert(part.data(), static_cast<gssize>(part.size()), "UTF-8",
                                charset.c_str(), nullptr, &written, nullptr);
    if (converted == nullptr)
      return "text does not convert from its charset";
    part.assign(converted, written);
    g_free(converted);
  }
  if (!g_utf8_validate(part.data(), static_cast<gssize>(part.size()), nullptr))
    return "text is not UTF-8";
  return nullptr;
}

// The catalog's messages, or the reason it is refused.
char const* Read(std::string const& bytes, std::unordered_map<std::string, std::string>& out) {
  Reader r{bytes};
  Tables tables;
  if (char const* why = ReadHeader(r, tables))
    return why;
  Entries entries;
  std::string charset;
  if (char const* why = ReadEntries(r, tables, entries, charset))
    return why;
  // "charset" is the placeholder of an unedited template.
  if (charset == "utf-8" || charset == "utf8" || charset == "ascii" || charset == "us-ascii" ||
      charset == "charset") {
    charset.clear();
  }
  for (auto const& [rawID, rawText] : entries) {
    std::string id(rawID);
    std::string text(rawText);
    for (std::string* part : {&id, &text}) {
      if (char const* why = ToUtf8(*part, charset))
        return why;
    }
    if (!text.empty())
      out.emplace(std::move(id), std::move(text));
  }
  return nullptr;
}

}  // namespace

Result Dictionary::load(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return Result::Failure("cannot read dictionary " + path);
  }
  std::string bytes;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<size_t>(in.gcount()));
    if (bytes.size() > kMaxFileSize) {
      return Result::Failure("dictionary " + path + " is too large");
    }
  }
  return parse(bytes, path);
}

Result Dictionary::parse(std::string const& bytes, std::string const& name) {
  mMessages.clear();
  std::unordered_map<std::string, std::string> messages;
  if (char const* why = Read(bytes, messages))
    return Result::Failure("dictionary " + name + " does not parse: " + why);
  mMessages = std::move(messages);
  return Result::Ok();
}

std::string const* Dictionary::find(std::string const& id) const {
  auto const it = mMessages.find(id);
  return it == mMessages.end() ? nullptr : &it->second;
}

}  // namespace ondrel::host
