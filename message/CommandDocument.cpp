// The command document: a MessageObject as XML, root "command" with one child per field.
#include <exception>
#include <string>
#include <string_view>

#include "extension/MessageObject.h"
#include "utils/XMLParser.h"

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
// The result of every failed conversion. It is well-formed, but its root is not command, so the
// constructor's queries match nothing in it.
constexpr char kUndefined[] = "<undefined/>";

// Decodes one UTF-8 sequence at `i`; returns its length, or 0 when it is not well-formed.
size_t Utf8SequenceLength(std::string_view s, size_t i, char32_t& cp) {
  auto const b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t len;
  // The smallest code point that needs this length; a lower result is an overlong form.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size())
    return 0;
  // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
  for (size_t k = 1; k < len; ++k) {
    auto const b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80)
      return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // These have valid byte patterns and show only in the decoded value: C0 80 gives 0, below 0x80,
  // and F4 90 80 80 gives 0x110000.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

bool IsXmlChar(char32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// XML 1.0 cannot carry control characters, U+FFFE/U+FFFF or malformed UTF-8: each such
// character (or byte) is written as U+FFFD so that the document always parses.
std::string XmlSafeText(std::string const& text) {
  // The first pass only looks for something to replace, so text that needs no change, empty text
  // included, is returned as it is. Otherwise the good prefix is copied and decoding resumes at
  // the bad byte.
  size_t i = 0;
  char32_t cp;
  for (; i < text.size(); i += 1) {
    size_t const len = Utf8SequenceLength(text, i, cp);
    if (len == 0 || !IsXmlChar(cp))
      break;
    i += len - 1;
  }
  if (i == text.size())
    return text;
  std::string out(text, 0, i);
  while (i < text.size()) {
    size_t const len = Utf8SequenceLength(text, i, cp);
    if (len != 0 && IsXmlChar(cp)) {
      out.append(text, i, len);
      i += len;
    } else {
      out += kReplacement;
      // A malformed sequence costs one byte, so decoding can pick up at the next: ED A0 80, a
      // surrogate, becomes three U+FFFD, while the well-formed EF BF BE (U+FFFE) becomes one.
      i += len == 0 ? 1 : len;
    }
  }
  return out;
}

char const* BoolText(bool value) {
  return value ? "true" : "false";
}

}  // namespace

// The default constructor runs first, so empty or unparsable text leaves its values in place, and
// the caller gets no other sign of the failure.
MessageObject::MessageObject(std::string const& commandDocument) : MessageObject() {
  if (commandDocument.empty())
    return;
  ArvoUtils::XMLParser parser;
  if (!parser.initWithXMLString(commandDocument))
    return;
  parser.stringValueForXQuery("//command/requestID", requestID);
  parser.stringValueForXQuery("//command/targetType", targetType);
  parser.stringValueForXQuery("//command/targetID", targetID);
  parser.stringValueForXQuery("//command/targetVersion", targetVersion);
  parser.stringValueForXQuery("//command/targetInstanceID", targetInstanceID);
  parser.stringValueForXQuery("//command/sourceID", sourceID);
  parser.stringValueForXQuery("//command/sourceVersion", sourceVersion);
  parser.stringValueForXQuery("//command/sourceInstanceID", sourceInstanceID);
  parser.stringValueForXQuery("//command/message", message);
  if (void* payload = parser.getNodeForXQuery("//command/xmlData")) {
    (void)parser.getNodeFirstChildString(payload, xmlData);
  }
  // One string serves all four flags and is cleared between queries, so that a "true" from one
  // cannot be taken for the next if a query leaves it untouched. The comparisons are exact: "TRUE"
  // or "1" reads as false, except for enableLog, which is true for anything but "false".
  std::string flag;
  parser.stringValueForXQuery("//command/isAsync", flag);
  isAsync = flag == "true";
  flag.clear();
  parser.stringValueForXQuery("//command/enableLog", flag);
  enableLog = flag != "false";
  flag.clear();
  parser.stringValueForXQuery("//command/mainThread", flag);
  mainThread = flag == "true";
  // Written by ConvertToXMLString, so read back the same way as the other flags.
  flag.clear();
  parser.stringValueForXQuery("//command/isMsgExternal", flag);
  isMsgExternal = flag == "true";
}

std::string MessageObject::ConvertToXMLString() const {
  try {
    // A document that cannot be built whole (the XML library out of memory) is not half
    // written: a record missing a field or its payload reads back as another record.
    ArvoUtils::XMLParser document;
    void* root = nullptr;
    if (!document.initWithXMLString("<command/>") || !document.getRootNode(root))
      return kUndefined;
    std::pair<char const*, std::string const*> const texts[] = {
        {"requestID", &requestID},
        {"targetType", &targetType},
        {"targetID", &targetID},
        {"targetVersion", &targetVersion},
        {"targetInstanceID", &targetInstanceID},
        {"sourceID", &sourceID},
        {"sourceVersion", &sourceVersion},
        {"sourceInstanceID", &sourceInstanceID},
        {"message", &message},
    };
    // After the first failure && skips every later addition, and the method returns kUndefined.
    bool built = true;
    for (auto const& [name, value] : texts)
      built = built && document.addChildToNode(name, XmlSafeText(*value), root);
    // xmlData is added even without a payload; when there is one, the next step needs this element
    // to put it in.
    built = built && document.addChildToNode("isAsync", BoolText(isAsync), root) &&
            document.addChildToNode("enableLog", BoolText(enableLog), root) &&
            document.addChildToNode("mainThread", BoolText(mainThread), root) &&
            document.addChildToNode("isMsgExternal", BoolText(isMsgExternal), root) &&
            document.addChildToNode("xmlData", "", root);
    if (built && !xmlData.empty()) {
      ArvoUtils::XMLParser payload;
      void* payloadRoot = nullptr;
      // A payload that parses goes in as its root element, anything else as text with XmlSafeText
      // applied.
      if (payload.initWithXMLString(xmlData) && payload.getRootNode(payloadRoot)) {
        // Looked up before the payload is attached, so a command element inside the payload cannot
        // match.
        void* slot = document.getNodeForXQuery("//command/xmlData");
        built = document.addChildToNode(payloadRoot, slot);
      } else {
        built = document.setValueForXQuery("//command/xmlData", XmlSafeText(xmlData));
      }
    }
    std::string xml;
    if (!built || !document.getXMLString(xml))
      return kUndefined;
    return xml;
  } catch (std::exception const&) {
    return kUndefined;
  }
}
