// Property lists, for the one question the file utilities ask of them: a string in the top
// dictionary. Both forms are bounded before anything is built from them. A binary list is a
// graph whose objects may be referenced many times, and libplist copies an object for every
// reference: its graph is walked first, counting each reference where it is reached, and handed
// to libplist only when that count and the depth stay small. libplist's XML reader nests without
// bound (and frees recursively), so an XML list is read here with libxml2's streaming reader,
// which keeps libxml2's depth limit and loads no DTD, entity or network resource. The reader
// cannot stop at a declaration, so the text is checked before it is read: it is read as UTF-8,
// with no more attributes in an element than XML texts may have and a document type without
// declarations (XMLInputLimits).
#include <libxml/xmlreader.h>
#include <plist/plist.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "utils/FileUtilsInternal.h"
#include "utils/XMLInputLimits.h"

namespace ondrel::internal {
namespace {

constexpr char kBinaryMagic[] = "bplist00";
constexpr size_t kTrailerSize = 32;

uint64_t BigEndian(const unsigned char* bytes, unsigned width) {
  uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i)
    value = value << 8 | bytes[i];
  return value;
}

bool IsIntegerWidth(uint64_t width) {
  return width == 1 || width == 2 || width == 4 || width == 8;
}

// The fields of a binary list's trailer, checked against the data's size.
struct BinaryLayout {
  unsigned offsetWidth = 0;
  unsigned referenceWidth = 0;
  uint64_t objects = 0;
  uint64_t top = 0;
  uint64_t table = 0;

  bool read(const unsigned char* data, size_t size) {
    if (size < sizeof kBinaryMagic - 1 + kTrailerSize)
      return false;
    const unsigned char* const trailer = data + size - kTrailerSize;
    offsetWidth = trailer[6];
    referenceWidth = trailer[7];
    objects = BigEndian(trailer + 8, 8);
    top = BigEndian(trailer + 16, 8);
    table = BigEndian(trailer + 24, 8);
    uint64_t const tableEnd = size - kTrailerSize;
    return IsIntegerWidth(offsetWidth) && IsIntegerWidth(referenceWidth) && objects > 0 &&
           top < objects && table >= sizeof kBinaryMagic - 1 && table <= tableEnd &&
           objects <= (tableEnd - table) / offsetWidth;
  }
  // Where object `index` starts; 0 when that lies outside the object area.
  uint64_t offsetOf(const unsigned char* data, uint64_t index) const {
    uint64_t const offset = BigEndian(data + table + index * offsetWidth, offsetWidth);
    return offset >= sizeof kBinaryMagic - 1 && offset < table ? offset : 0;
  }
};

using PlistPtr = std::unique_ptr<void, void (*)(plist_t)>;

std::optional<std::string> BinaryDictionaryString(const char* data, size_t size, const char* key) {
  if (!BinaryPlistIsBounded(reinterpret_cast<const unsigned char*>(data), size))
    return std::nullopt;
  plist_t parsed = nullptr;
  plist_from_bin(data, static_cast<uint32_t>(size), &parsed);
  PlistPtr const root(parsed, plist_free);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
    return std::nullopt;
  plist_t const item = plist_dict_get_item(root.get(), key);
  if (item == nullptr || plist_get_node_type(item) != PLIST_STRING)
    return std::nullopt;
  // Read in place with its length: the copying accessor asserts on a string that holds a NUL,
  // which a file can contain.
  uint64_t length = 0;
  const char* const value = plist_get_string_ptr(item, &length);
  if (value == nullptr)
    return std::nullopt;
  return std::string(value);
}

// ---- XML

using ReaderPtr = std::unique_ptr<xmlTextReader, void (*)(xmlTextReaderPtr)>;

void IgnoreXmlError(void*, xmlErrorPtr) {}

bool NameIs(xmlTextReaderPtr reader, const char* name) {
  const xmlChar* const actual = xmlTextReaderConstName(reader);
  return actual != nullptr && std::strcmp(reinterpret_cast<const char*>(actual), name) == 0;
}

bool IsValueElement(xmlTextReaderPtr reader) {
  static const char* const kValues[] = {"dict", "array", "key",   "string", "integer",
                                        "real", "true",  "false", "data",   "date"};
  for (const char* name : kValues) {
    if (NameIs(reader, name))
      return true;
  }
  return false;
}

std::string TextOf(xmlTextReaderPtr reader) {
  xmlChar* const text = xmlTextReaderReadString(reader);
  if (text == nullptr)
    return std::string();
  std::string value(reinterpret_cast<const char*>(text));  // ends at a NUL, as the binary form
  xmlFree(text);
  return value;
}

// Reads the whole document; the value of `key` in the top dictionary when the document is a
// well-formed property list whose top value is a dictionary. As in libplist, the last of
// several equal keys counts, and a key read where a value belongs is a string value.
class XmlDictionaryReader {
 public:
  XmlDictionaryReader(xmlTextReaderPtr reader, const char* key) : mReader(reader), mKey(key) {}

  std::optional<std::string> run() {
    int status = 0;
    while ((status = xmlTextReaderRead(mReader)) == 1) {
      if (!visit())
        return std::nullopt;
    }
    if (status != 0 || mTopDepth < 0)
      return std::nullopt;
    return mFound;
  }

 private:
  bool visit() {
    int const depth = xmlTextReaderDepth(mReader);
    switch (xmlTextReaderNodeType(mReader)) {
      case XML_READER_TYPE_ELEMENT:
        return element(depth);
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_CDATA:
        // Text belongs in the leaves; libplist refuses it between values.
        return depth > 0 && depth - 1 < static_cast<int>(mInLeaf.size()) && mInLeaf[depth - 1];
      default:
        return true;
    }
  }

  bool element(int depth) {
    mInLeaf.resize(static_cast<size_t>(depth) + 1);
    if (depth > 0 && mInLeaf[static_cast<size_t>(depth) - 1])
      return false;  // leaves hold text only
    if (depth == 0 && NameIs(mReader, "plist")) {
      mInLeaf[0] = false;
      mWrapped = true;
      return !xmlTextReaderIsEmptyElement(mReader);
    }
    if (!IsValueElement(mReader))
      return false;
    bool const container = NameIs(mReader, "dict") || NameIs(mReader, "array");
    mInLeaf[static_cast<size_t>(depth)] = !container;
    if (mTopDepth < 0) {
      // The first value is the top one; another top-level value is not part of the list.
      if (depth != (mWrapped ? 1 : 0))
        return false;
      mTopDepth = depth;
      mTopIsDictionary = NameIs(mReader, "dict");
      return true;
    }
    if (depth == mTopDepth)
      return false;
    if (!mTopIsDictionary || depth != mTopDepth + 1)
      return true;
    if (NameIs(mReader, "key") && !mPendingKey) {
      mPendingKey = TextOf(mReader);
      return true;
    }
    if (!mPendingKey)
      return false;  // a value without its key
    if (*mPendingKey == mKey) {
      bool const isString = NameIs(mReader, "string") || NameIs(mReader, "key");
      mFound = isString ? std::optional<std::string>(TextOf(mReader)) : std::nullopt;
    }
    mPendingKey.reset();
    return true;
  }

  xmlTextReaderPtr mReader;
  const char* mKey;
  bool mWrapped = false;
  int mTopDepth = -1;
  bool mTopIsDictionary = false;
  std::vector<bool> mInLeaf;
  std::optional<std::string> mPendingKey;
  std::optional<std::string> mFound;
};

std::optional<std::string> XmlDictionaryString(const char* data, size_t size, const char* key) {
  std::string_view const text(data, size);
  std::string refused;
  if (!XMLInputLimits::CheckText(text, refused) ||
      !XMLInputLimits::CheckDocumentType(text, refused))
    return std::nullopt;
  ReaderPtr const reader(
      xmlReaderForMemory(data, static_cast<int>(size), nullptr, "UTF-8",
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
      xmlFreeTextReader);
  if (!reader)
    return std::nullopt;
  xmlTextReaderSetStructuredErrorHandler(reader.get(), IgnoreXmlError, nullptr);
  return XmlDictionaryReader(reader.get(), key).run();
}

}  // namespace

bool BinaryPlistIsBounded(const unsigned char* data, size_t size) {
  BinaryLayout layout;
  if (data == nullptr || size < sizeof kBinaryMagic - 1 ||
      std::memcmp(data, kBinaryMagic, sizeof kBinaryMagic - 1) != 0 || !layout.read(data, size)) {
    return false;
  }
  struct Pending {
    uint64_t object;
    unsigned depth;
  };
  std::vector<Pending> pending{{layout.top, 0}};
  size_t reached = 0;
  while (!pending.empty()) {
    Pending const current = pending.back();
    pending.pop_back();
    ++reached;
    if (current.depth > kMaxPlistDepth)
      return false;
    uint64_t position = layout.offsetOf(data, current.object);
    if (position == 0)
      return false;
    unsigned const type = data[position] >> 4;
    bool const dictionary = type == 0xD;
    if (type != 0xA && type != 0xC && !dictionary)
      continue;  // not a container: nothing below it
    uint64_t count = data[position] & 0x0F;
    ++position;
    if (count == 0x0F) {
      // The count follows as an integer object.
      if (position >= layout.table || data[position] >> 4 != 0x1)
        return false;
      unsigned const width = 1u << (data[position] & 0x0F);
      if (width > 8 || layout.table - position - 1 < width)
        return false;
      count = BigEndian(data + position + 1, width);
      position += 1 + width;
    }
    uint64_t const references = (layout.table - position) / layout.referenceWidth;
    if (count > references || (dictionary && count > references / 2))
      return false;
    uint64_t const children = dictionary ? 2 * count : count;
    if (children > kMaxPlistNodes - reached - pending.size())
      return false;
    for (uint64_t i = 0; i < children; ++i) {
      uint64_t const child =
          BigEndian(data + position + i * layout.referenceWidth, layout.referenceWidth);
      if (child >= layout.objects)
        return false;
      pending.push_back({child, current.depth + 1});
    }
  }
  return true;
}

std::optional<std::string> PlistDictionaryString(const char* data, size_t size, const char* key) {
  if (data == nullptr || size == 0 || size > kMaxPlistSize)
    return std::nullopt;
  if (size >= sizeof kBinaryMagic - 1 &&
      std::memcmp(data, kBinaryMagic, sizeof kBinaryMagic - 1) == 0)
    return BinaryDictionaryString(data, size, key);
  return XmlDictionaryString(data, size, key);
}

}  // namespace ondrel::internal
